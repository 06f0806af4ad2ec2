"""Clients that try to hang, flood or starve the HTTP front: bodies that stop
half-way, chunk framing that never ends, and more idle kept-alive clients
than the agent may hold descriptors. Each is a local program doing what the
protocol lets it do; the agent must keep answering everyone else."""
import os
import selectors
import socket
import struct
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import yuk_destek
from destek import AjanTesti
from saldiri_destek import (baglan, bir_yanit_oku, istek_basi, sel_gonder, sonuna_kadar_oku,
                            sureli_istek, tepe_bellek_kib)

# What others must get while the hostile clients are at it: method, path,
# the status that answers them.
ISTEKLER = [(b"OPTIONS", b"/yazdir", 204), (b"GET", b"/yok", 404), (b"GET", b"/saglik", 200)]
BASLIK_SURESI = 10  # the agent's limit for a request header, in seconds; a body has none


class KotuIstemciTesti(AjanTesti):
    def setUp(self):
        super().setUp()
        yuk_destek.acik_dosya_sinirini_yukselt(1024)

    def baglanti(self):
        s = baglan()
        self.soketler.append(s)
        return s

    def saglik_tamam(self):
        y, _ = sureli_istek(b"GET", b"/saglik", 10)
        self.assertEqual(y.durum if y else None, 200)

    def digerleri_cevaplanir(self, sure):
        """Each request of ISTEKLER, on a new connection, is answered within
        `sure` seconds."""
        for yontem, yol, durum in ISTEKLER:
            y, gecen = sureli_istek(yontem, yol, sure)
            self.assertIsNotNone(y, "%s %s not answered within %s s" % (yontem, yol, sure))
            self.assertEqual(y.durum, durum, (yontem, yol))
            self.assertLess(gecen, sure, (yontem, yol))


class DuranGovdeler(KotuIstemciTesti):
    """Clients that announce a body, send part of it and then nothing. A slow
    body is never timed out, so the agent must hold them without a thread
    each."""
    ADET = 200
    BOY = 100
    GONDERILEN = 6

    # A body that, once finished, prints nothing: only white space in "zpl"
    # (a printer named, so that the answer does not hang on there being one).
    GOVDE = b'{"zpl":" ","yazici":"Yok"}'.ljust(BOY)

    def test_clients_stalled_mid_body_hold_up_no_one(self):
        self.ajan().baslat()
        yollar = [b"/yazdir", b"/saglik"]  # read by its handler / left for the front to discard
        duranlar = []
        for n in range(self.ADET):
            yol = yollar[n % 2]
            s = self.baglanti()
            s.sendall(istek_basi(b"POST", yol, [b"Content-Length: %d" % self.BOY])
                      + self.GOVDE[:self.GONDERILEN])
            duranlar.append((yol, s))
        durdu = time.monotonic()
        time.sleep(0.5)

        self.digerleri_cevaplanir(5.0)

        # The stalled clients are not timed out, not even by the 10 s limit
        # on a header: finished after it, their bodies are served.
        time.sleep(max(0.0, durdu + BASLIK_SURESI + 1 - time.monotonic()))
        for yol, s in duranlar[:2] + duranlar[-2:]:
            s.sendall(self.GOVDE[self.GONDERILEN:])
            y = bir_yanit_oku(s, 10)
            self.assertIsNotNone(y, "finished body on %s not answered" % yol)
            if yol == b"/yazdir":
                self.assertEqual((y.durum, y.json()), (400, {"hata": "zpl bos"}))
            else:
                self.assertEqual(y.durum, 200)


class SonsuzCerceve(KotuIstemciTesti):
    """Chunk framing that never ends: a chunk-size line whose extension has
    no line end, and a trailer of endless fields. Neither is body, so the
    1 MiB body limit does not see them; the agent must count them too."""
    SEL = 64 * 1024 * 1024
    BLOK = 64 * 1024
    BUYUME_KIB = 16 * 1024  # the bound on the peak memory's growth
    SURE = 120  # seconds a flood may take at most, even against a slow reader

    @staticmethod
    def uzanti():
        yield b"1;x="
        while True:
            yield b"a" * SonsuzCerceve.BLOK

    @staticmethod
    def trailer():
        yield b"1\r\na\r\n0\r\n"
        satir = 0
        while True:
            blok = b"".join(b"X-Son-%08d: %s\r\n" % (satir + i, b"a" * 48) for i in range(1024))
            satir += 1024
            yield blok

    def test_endless_chunk_extension_and_trailer_are_cut_without_memory_growth(self):
        for yol in (b"/yazdir", b"/saglik"):
            for ad, bloklar in (("extension", self.uzanti), ("trailer", self.trailer)):
                with self.subTest(yol=yol, sel=ad):
                    # A fresh agent each: the peak of one flood would hide the next.
                    a = self.ajan().baslat()
                    try:
                        self.sel_kesilir(a, yol, ad, bloklar())
                    finally:
                        a.temizle()

    def sel_kesilir(self, a, yol, ad, bloklar):
        # Under Wine the peak is Wine's as much as the agent's; under a
        # sanitizer it is shadow memory and quarantine.
        olc = not destek.WINDOWS and not destek.TEMIZLEYICI
        for _ in range(3):
            self.saglik_tamam()
        taban = tepe_bellek_kib(a.surec.pid) if olc else 0
        s = self.baglanti()
        s.sendall(istek_basi(b"POST", yol, [b"Transfer-Encoding: chunked"]))
        gonderilen, kesildi = sel_gonder(s, bloklar, self.SEL, self.SURE)
        veri, kapandi = sonuna_kadar_oku(s, 10)
        s.close()
        if olc:
            buyume = tepe_bellek_kib(a.surec.pid) - taban
            self.assertLess(buyume, self.BUYUME_KIB, "peak memory grew by %d KiB after %d MiB of %s"
                            % (buyume, gonderilen >> 20, ad))
        self.assertTrue(kesildi or kapandi, "%d MiB of %s on %s and the connection is still open: %r"
                        % (gonderilen >> 20, ad, yol, veri[:100]))
        # A refusal, or for the health report (whose handler needs no body)
        # its reply before the front gave up.
        izinli = (b"HTTP/1.1 400", b"HTTP/1.1 413", b"HTTP/1.1 431")
        if yol == b"/saglik":
            izinli += (b"HTTP/1.1 200",)
        self.assertTrue(veri == b"" or veri.startswith(izinli), veri[:200])
        self.assertIsNone(a.surec.poll(), a.log())
        self.saglik_tamam()


class SifirlananBaglantilar(KotuIstemciTesti):
    """Clients that connect and reset the connection before sending a byte
    (SO_LINGER 0, then close): the accept of such a connection fails, and
    that failure is the connection's, not the listener's. Any local program
    could otherwise end the agent at will."""
    TUR = 3
    ADET = 100

    @staticmethod
    def sifirlanan():
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.settimeout(10)
        s.connect(("127.0.0.1", destek.PORT))
        return s

    def test_connections_reset_before_a_byte_leave_the_same_agent_serving(self):
        a = self.ajan().baslat()
        # Bursts: a backlog of connections all reset at once, which are most
        # likely to be reset before the agent has accepted them.
        for _ in range(self.TUR):
            for s in [self.sifirlanan() for _ in range(self.ADET)]:
                s.close()
            self.assertIsNone(a.surec.poll(), a.log())
            self.digerleri_cevaplanir(10)
        # One at a time, mixed with ordinary requests.
        for i in range(self.TUR * self.ADET):
            self.sifirlanan().close()
            if i % 50 == 0:
                self.saglik_tamam()
        self.assertIsNone(a.surec.poll(), a.log())
        self.digerleri_cevaplanir(10)
        self.assertNotIn("sunucu durdu", a.log())


class BostaBekleyenler(KotuIstemciTesti):
    """More idle kept-alive clients than the agent may hold descriptors. An
    idle kept-alive connection is never timed out; the agent must still make
    room for a new client."""
    SINIR = 256
    ISTEMCI = 400

    def setUp(self):
        super().setUp()
        if destek.WINDOWS:
            self.skipTest("Wine's sockets live in wineserver, outside the agent's limit on open files")

    def test_idle_kept_alive_clients_beyond_the_descriptor_limit_do_not_lock_out_a_new_one(self):
        a = self.ajan(dosya_siniri=self.SINIR).baslat()

        # Each client makes one request and keeps its connection.
        secici = selectors.DefaultSelector()
        veriler = {}
        for _ in range(self.ISTEMCI):
            s = self.baglanti()
            s.sendall(istek_basi(b"OPTIONS", b"/saglik"))
            s.setblocking(False)
            secici.register(s, selectors.EVENT_READ)
            veriler[s] = b""
        cevaplanan = set()
        son = time.monotonic() + 20
        while len(cevaplanan) < self.ISTEMCI and time.monotonic() < son:
            for anahtar, _ in secici.select(timeout=0.5):
                s = anahtar.fileobj
                try:
                    p = s.recv(4096)
                except (ConnectionResetError, BlockingIOError):
                    p = b""
                veriler[s] += p
                if veriler[s].startswith(b"HTTP/1.1 204"):
                    cevaplanan.add(s)
                if not p or s in cevaplanan:
                    secici.unregister(s)
        secici.close()

        # A new client is answered, again and again.
        for _ in range(3):
            self.digerleri_cevaplanir(5.0)
        self.assertIsNone(a.surec.poll(), a.log())
        # ... and so was every client that queued up behind the limit.
        self.assertEqual(len(cevaplanan), self.ISTEMCI,
                         "%d of %d idle clients were answered" % (len(cevaplanan), self.ISTEMCI))


if __name__ == "__main__":
    unittest.main(verbosity=2)
