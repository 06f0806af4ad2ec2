"""Message framing as a request smuggler would probe it: on one pipelined
connection a first print request with odd Content-Length or
Transfer-Encoding forms or broken chunk framing, then a second, valid print.
Each first request is either refused (one 400 or 501 reply, the connection
closes, the second request is never answered) or framed exactly as RFC 9112
says (then the second is answered). Every label carries its row's number,
and the virtual printer shows what each row printed: a refused request and
a request hidden in a body never print.

Runs unchanged against the Linux agent and the .exe under Wine."""
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import YaziciliAjanTesti
from saldiri_destek import baglan, istek_basi, sonuna_kadar_oku, yanitlari_ayir

# How a row may end.
RET = "ret"                # one refusal with one of the allowed codes, then the end
ISLE = "isle"              # the first printed and answered 200, then the second too
ISLE_KAPAT = "isle_kapat"  # the first printed and answered 200, then the end


def ret(*kodlar):
    return (RET, frozenset(kodlar))


ISLENIR = (ISLE, None)
ISLENIR_KAPANIR = (ISLE_KAPAT, None)


def parca(veri, boy_satiri=None):
    """One chunk: its size line (hex of the length unless given) and data."""
    return (boy_satiri if boy_satiri is not None else b"%x" % len(veri)) + b"\r\n" + veri + b"\r\n"


SON = b"0\r\n\r\n"  # the last chunk with an empty trailer


class Satir:
    """The bytes a row sends, given its labels: `b` is the first request's
    JSON body, `k` a whole print request that a body hides (it prints
    only where the body is taken for a request)."""

    def __init__(self, b, k):
        self.b, self.k, self.n = b, k, len(b)

    def post(self, basliklar, govde, surum=b"1.1"):
        return istek_basi(b"POST", b"/yazdir", basliklar, surum) + govde

    def cl(self, *degerler, govde=None):
        """Content-Length fields with these values; the body defaults to
        the label followed by the hidden request."""
        basliklar = [b"Content-Length: " + d for d in degerler]
        return self.post(basliklar, self.b + self.k if govde is None else govde)

    def te(self, *degerler, govde=None, ek=(), surum=b"1.1"):
        """Transfer-Encoding fields with these values; the body defaults to
        the label as one chunk and the last chunk."""
        basliklar = [b"Transfer-Encoding: " + d for d in degerler] + list(ek)
        return self.post(basliklar, parca(self.b) + SON if govde is None else govde, surum)


# Each row: its name, what the RFC requires (the outcomes allowed) and the
# first request's bytes. The comment gives the rule.
SATIRLAR = [
    # -- Content-Length (RFC 9110 8.6: 1*DIGIT; RFC 9112 6.3 point 5: an
    #    invalid one is an unrecoverable error, 400 and close).
    ("two equal Content-Length fields", {ret(400), ISLENIR},  # may reject or take the one value
     lambda s: s.cl(b"%d" % s.n, b"%d" % s.n, govde=s.b)),
    ("two unequal Content-Length fields", {ret(400)},
     lambda s: s.cl(b"%d" % (s.n + len(s.k)), b"%d" % s.n)),
    ("Content-Length list of equal values", {ret(400), ISLENIR},  # may reject or take the one value
     lambda s: s.cl(b"%d, %d" % (s.n, s.n), govde=s.b)),
    ("Content-Length list of unequal values", {ret(400)},
     lambda s: s.cl(b"%d, %d" % (s.n + len(s.k), s.n))),
    ("Content-Length with a plus sign", {ret(400)},
     lambda s: s.cl(b"+%d" % s.n, govde=s.b)),
    ("Content-Length negative", {ret(400)},
     lambda s: s.cl(b"-%d" % s.n)),
    ("Content-Length in hex", {ret(400)},
     lambda s: s.cl(b"0x%x" % s.n)),
    ("Content-Length empty", {ret(400)},
     lambda s: s.cl(b"")),
    ("Content-Length with a space inside", {ret(400)},
     lambda s: s.cl(b"%d %d" % (s.n // 10, s.n % 10))),
    ("Content-Length beyond 64 bits", {ret(400, 413)},
     lambda s: s.cl(b"99999999999999999999999", govde=s.b)),
    ("white space before the colon", {ret(400)},  # RFC 9112 5.1: MUST reject with 400
     lambda s: s.post([b"Content-Length : %d" % s.n], s.b + s.k)),
    ("Content-Length with leading zeros", {ISLENIR},  # still 1*DIGIT
     lambda s: s.cl(b"000%d" % s.n, govde=s.b)),
    ("Content-Length with white space around it", {ISLENIR},  # OWS is not part of the value
     lambda s: s.post([b"Content-Length:   %d  " % s.n], s.b)),

    # -- Transfer-Encoding (RFC 9112 6.1, 6.3 point 4: chunked not last -> 400
    #    and close; an unknown coding with chunked last -> 501).
    ("chunked", {ISLENIR},
     lambda s: s.te(b"chunked")),
    ("chunked in capitals and with white space", {ISLENIR},  # codings are case-insensitive
     lambda s: s.te(b" Chunked ")),
    ("gzip alone", {ret(400)},
     lambda s: s.te(b"gzip", govde=s.k)),
    ("identity alone", {ret(400)},  # no longer a coding; chunked is not last
     lambda s: s.te(b"identity", govde=s.k)),
    ("chunked, gzip", {ret(400)},
     lambda s: s.te(b"chunked, gzip", govde=parca(s.k) + SON)),
    ("gzip, chunked", {ret(501)},  # chunked last, gzip not implemented
     lambda s: s.te(b"gzip, chunked")),
    ("gzip and chunked as two fields", {ret(400, 501)},  # the same list as one field
     lambda s: s.te(b"gzip", b"chunked")),
    ("chunked, chunked", {ret(400, 501)},  # chunked applied twice: not a single chunked
     lambda s: s.te(b"chunked, chunked", govde=s.k)),
    ("empty Transfer-Encoding", {ret(400, 501)},  # present but names no coding
     lambda s: s.te(b"", govde=s.k)),
    ("Transfer-Encoding with Content-Length", {ret(400), ISLENIR_KAPANIR},  # 6.1: may reject; must close
     lambda s: s.te(b"chunked", ek=[b"Content-Length: 3"])),
    ("Transfer-Encoding in HTTP/1.0 with keep-alive", {ret(400), ISLENIR_KAPANIR},  # 6.1: faulty framing, close
     lambda s: s.te(b"chunked", ek=[b"Connection: keep-alive"], surum=b"1.0")),

    # -- Chunk framing (RFC 9112 7.1: chunk-size = 1*HEXDIG, BWS only before
    #    an extension; data then CRLF; trailer fields as header fields).
    ("chunk size not hex", {ret(400)},
     lambda s: s.te(b"chunked", govde=parca(s.b, b"%xg" % s.n) + SON)),
    ("chunk size with a space inside", {ret(400)},
     lambda s: s.te(b"chunked", govde=parca(s.b, b"%x %x" % (s.n >> 4, s.n & 15)) + SON)),
    ("chunk size with a leading space", {ret(400)},
     lambda s: s.te(b"chunked", govde=parca(s.b, b" %x" % s.n) + SON)),
    ("chunk size with a trailing space", {ret(400), ISLENIR},  # BWS only before ";"; many servers allow it
     lambda s: s.te(b"chunked", govde=parca(s.b, b"%x " % s.n) + SON)),
    ("chunk size line empty", {ret(400)},
     lambda s: s.te(b"chunked", govde=b"\r\n" + parca(s.b) + SON)),
    ("chunk size beyond 64 bits", {ret(400, 413)},
     lambda s: s.te(b"chunked", govde=parca(s.b, b"1" + b"0" * 20) + SON)),
    ("chunk data longer than its size after a whole label", {ret(400)},
     lambda s: s.te(b"chunked", govde=parca(s.b) + b"3\r\nabcdef\r\n" + SON)),
    ("no CRLF after the chunk data", {ret(400)},
     lambda s: s.te(b"chunked", govde=b"%x\r\n" % s.n + s.b + SON)),
    ("bad chunk size after a whole label", {ret(400)},
     lambda s: s.te(b"chunked", govde=parca(s.b) + b"zz\r\n")),
    ("last chunk without the final CRLF", {ret(400)},  # the next request line is no trailer field
     lambda s: s.te(b"chunked", govde=parca(s.b) + b"0\r\n")),
    ("Content-Length in the trailer", {ret(400), ISLENIR},  # RFC 9110 6.5.1: never merged; may refuse
     lambda s: s.te(b"chunked", govde=parca(s.b) + b"0\r\nContent-Length: 5\r\n\r\n")),
    ("a trailer field", {ISLENIR},
     lambda s: s.te(b"chunked", govde=parca(s.b) + b"0\r\nX-Son: 1\r\n\r\n")),
    ("a chunk extension", {ISLENIR},
     lambda s: s.te(b"chunked", govde=parca(s.b, b"%x;ad=deger" % s.n) + SON)),
    ("a quoted chunk extension", {ISLENIR},
     lambda s: s.te(b"chunked", govde=parca(s.b, b'%x ; ad="a;b\\"c"' % s.n) + SON)),
    ("chunk lines ended by LF alone", {ret(400), ISLENIR},  # RFC 9112 2.2: a recipient MAY take LF
     lambda s: s.te(b"chunked", govde=b"%x\n" % s.n + s.b + b"\n0\n\n")),

    # -- Persistence (RFC 9112 9.3: HTTP/1.0 persists only with keep-alive).
    ("HTTP/1.0 with keep-alive", {ISLENIR, ISLENIR_KAPANIR},
     lambda s: s.post([b"Connection: keep-alive", b"Content-Length: %d" % s.n], s.b, b"1.0")),
    ("HTTP/1.0 without keep-alive", {ISLENIR_KAPANIR},
     lambda s: s.post([b"Content-Length: %d" % s.n], s.b, b"1.0")),
    ("HTTP/1.1 with Connection: close", {ISLENIR_KAPANIR},
     lambda s: s.post([b"Connection: close", b"Content-Length: %d" % s.n], s.b)),
]


def etiket(ne, no):
    return b"^XA^FD%s %02d^FS^XZ" % (ne, no)


def yazdir_govdesi(zpl):
    return json.dumps({"zpl": zpl.decode()}).encode()


def yazdir_istegi(zpl, basliklar=()):
    govde = yazdir_govdesi(zpl)
    return istek_basi(b"POST", b"/yazdir", [b"Content-Length: %d" % len(govde)] + list(basliklar)) + govde


def gorulen(yanitlar, kapandi):
    """The outcome that the replies on the connection show, or None."""
    if not kapandi:
        return None
    durumlar = [y.durum for y in yanitlar]
    if len(durumlar) == 1 and durumlar[0] != 200:
        return (RET, durumlar[0])
    if durumlar == [200]:
        return (ISLE_KAPAT, None)
    if durumlar == [200, 200]:
        return (ISLE, None)
    return None


def izinli_mi(sonuc, izinliler):
    if sonuc is None:
        return False
    for tur, kodlar in izinliler:
        if tur == sonuc[0] and (kodlar is None or sonuc[1] in kodlar):
            return True
    return False


class Cerceveleme(YaziciliAjanTesti):
    # Seconds a row's connection has to end: every allowed outcome closes it
    # (the second request asks for that itself).
    BITIS = 20 if destek.WINDOWS else 5

    def test_each_first_request_is_refused_or_framed_as_rfc_9112_says(self):
        beklenen_isler = []
        for no, (ad, izinliler, yap) in enumerate(SATIRLAR):
            with self.subTest(no=no, satir=ad):
                birinci, kacak, ikinci = etiket(b"birinci", no), etiket(b"kacak", no), etiket(b"ikinci", no)
                ilk = yap(Satir(yazdir_govdesi(birinci), yazdir_istegi(kacak)))
                with baglan() as s:
                    s.sendall(ilk + yazdir_istegi(ikinci, [b"Connection: close"]))
                    veri, kapandi = sonuna_kadar_oku(s, self.BITIS)
                yanitlar, kalan = yanitlari_ayir(veri)
                sonuc = gorulen(yanitlar, kapandi)
                # What the row printed, whatever it answered: a refused or
                # hidden request must never reach the printer.
                if sonuc and sonuc[0] in (ISLE, ISLE_KAPAT):
                    beklenen_isler.append(birinci)
                if sonuc and sonuc[0] == ISLE:
                    beklenen_isler.append(ikinci)
                self.assertTrue(izinli_mi(sonuc, izinliler),
                                "%s: %s, replies %s%s, leftover %r; allowed %s" % (
                                    ad, "closed" if kapandi else "still open after %d s" % self.BITIS,
                                    [y.durum for y in yanitlar], [y.govde[:80] for y in yanitlar],
                                    kalan[:80], sorted((t, sorted(k or ())) for t, k in izinliler)))
                for y in yanitlar:
                    if y.durum == 200:
                        self.assertTrue(json.loads(y.govde)["ok"], y.govde)
                if sonuc[0] == ISLE and ilk.split(b"\r\n", 1)[0].endswith(b"HTTP/1.0"):
                    # An HTTP/1.0 connection persists only when the reply says so.
                    self.assertEqual((yanitlar[0].baslik("Connection") or "").lower(), "keep-alive")
                if sonuc[0] == ISLE:
                    self.assertEqual(json.loads(yanitlar[0].govde)["bayt"], len(birinci))
                    self.assertEqual(json.loads(yanitlar[1].govde)["bayt"], len(ikinci))

        # The virtual printer holds exactly the labels of the rows that were
        # framed: no hidden request and no refused label.
        fazla, eksik = self.isleri_bekle(beklenen_isler, 60)
        self.assertEqual((fazla, eksik), ([], []), "(printed but refused or hidden, not printed)")
        self.assertIsNone(self.a.surec.poll())

    def isleri_bekle(self, beklenen, sure):
        """Waits until the virtual printer holds every expected label (at
        most `sure` s), and a little longer for any that should not come.
        Returns the labels printed beyond those expected and the ones
        missing."""
        def ayir():
            fazla, eksik = self.yazici.bekle(0), []
            for is_ in beklenen:
                if is_ in fazla:
                    fazla.remove(is_)
                else:
                    eksik.append(is_)
            return sorted(fazla), eksik
        son = time.monotonic() + sure
        while ayir()[1] and time.monotonic() < son:
            time.sleep(0.1)
        time.sleep(2)
        return ayir()


if __name__ == "__main__":
    unittest.main(verbosity=2)
