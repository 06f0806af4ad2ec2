#!/usr/bin/env python3
"""A stand-in for the update server, over HTTPS with a test CA.

    https_sunucu.py baslat DIR [--port P] [--yabanci-port Q] [--vekil-port R]
        makes the test CA, a certificate for "localhost" and a test signing
        key in DIR (once), adds the CA to the system's trust store, starts the
        server in the background and waits until it answers.
    https_sunucu.py durdur DIR
        stops it and takes the CA out of the trust store again.
    https_sunucu.py sun DIR [...]
        serves in the foreground (what "baslat" runs).

What it serves (port P, a certificate the test CA signed):
  /s/<scenario>/<label>/<file>  one case of the update client's world; the
      label is free, so that each test reads its own request log.
  /zincir/<k>/<path>            k redirect replies in a row, then /<path>
  /kayit/<prefix>               JSON list of the paths requested under /<prefix>
  /duz_kayit/<prefix>           the same for the plain-http port (below)
  /gonderilen/<path>            JSON: body bytes written for <path> before the
      client went away or the body ended (null while it is still being sent)
  /anahtar.pub                  the public key the programs are signed with
  /vekil_kaydi                  JSON list of the CONNECT targets the proxy saw
  /mes/ajan/<file>              files of --kok, for the process tests
Every request's path and User-Agent are kept (Sunucu.ajan_kaydi).

Port Q serves the same with a self-signed certificate nobody trusts, and port
R is a CONNECT proxy (HTTPS_PROXY) that logs every tunnel it opens. A port of
the system's choosing serves the same over plain http on 127.0.0.1: a reply
marked `duz` (and a --kok file named in Sunucu.duz_yonlendir) is on the https
ports a redirect to it, where the real reply waits, so that a client that
followed such a redirect would get what it asked for.

The process tests use the same pieces from Python: ca_kur, ca_kaldir,
hazirla and Sunucu.
"""
import argparse
import gzip
import hashlib
import http.server
import json
import os
import select
import shutil
import signal
import socket
import socketserver
import ssl
import subprocess
import sys
import threading
import time

KOK = os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
IMZALA = os.path.join(KOK, "scripts", "sign-release")
MIB = 1024 * 1024
SISTEM_CA = "/usr/local/share/ca-certificates"
PROGRAMLAR = {"TavrinelZebraAjani.exe": b"MZ", "TavrinelZebraAjani-linux-x86_64": b"\x7fELF"}
VARSAYILAN_PORTLAR = (18443, 18444, 18445)


# ---- Certificates, the trust store and the signing key ------------------------

def _openssl(*args, girdi=None):
    subprocess.run(["openssl", *args], check=True, input=girdi,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def hazirla(dizin):
    """The test CA, the server's certificate for localhost, an untrusted one,
    and the signing key pair, each made once."""
    os.makedirs(dizin, exist_ok=True)
    y = lambda ad: os.path.join(dizin, ad)
    if not os.path.exists(y("ca.crt")):
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", y("ca.key"),
                 "-out", y("ca.crt"), "-days", "3", "-subj", "/CN=Tavrinel test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", y("sunucu.key"),
                 "-out", y("sunucu.csr"), "-subj", "/CN=localhost")
        with open(y("sunucu.ext"), "w") as f:
            f.write("subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=critical,digitalSignature,keyEncipherment\n"
                    "extendedKeyUsage=serverAuth\n")
        _openssl("x509", "-req", "-in", y("sunucu.csr"), "-CA", y("ca.crt"), "-CAkey", y("ca.key"),
                 "-CAcreateserial", "-out", y("sunucu.crt"), "-days", "3", "-extfile", y("sunucu.ext"))
        _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", y("yabanci.key"),
                 "-out", y("yabanci.crt"), "-days", "3", "-subj", "/CN=localhost",
                 "-addext", "subjectAltName=DNS:localhost")
    if not os.path.exists(y("imza/guncelleme.key")):
        subprocess.run([IMZALA, "key", y("imza")], check=True)
    return dizin


def _ca_adi(dizin):
    with open(os.path.join(dizin, "ca.crt"), "rb") as f:
        return "tavrinel-test-%s.crt" % hashlib.sha256(f.read()).hexdigest()[:12]


def ca_kur(dizin):
    """Adds the test CA to the system store (libcurl reads the bundle; Wine
    imports it into its store when a new Wine process starts)."""
    shutil.copy(os.path.join(dizin, "ca.crt"), os.path.join(SISTEM_CA, _ca_adi(dizin)))
    subprocess.run(["update-ca-certificates"], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


def ca_kaldir(dizin):
    try:
        os.remove(os.path.join(SISTEM_CA, _ca_adi(dizin)))
    except FileNotFoundError:
        return
    subprocess.run(["update-ca-certificates", "--fresh"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


_imzalar = {}


def imzala(dizin, veri, surum):
    """The raw r||s signature of `veri` published as `surum`, made with the
    test key. `veri` is bytes or an iterable of byte pieces. Bytes signed
    once for a version are not signed again: the server starts sooner."""
    if isinstance(veri, (bytes, bytearray)):
        anahtar = (dizin, hashlib.sha256(veri).digest(), surum)
        if anahtar not in _imzalar:
            _imzalar[anahtar] = _imzala(dizin, veri, surum)
        return _imzalar[anahtar]
    return _imzala(dizin, veri, surum)


def _imzala(dizin, veri, surum):
    yol = os.path.join(dizin, "imzalanan.%d.%d" % (os.getpid(), threading.get_ident()))
    with open(yol, "wb") as f:
        for parca in ([veri] if isinstance(veri, (bytes, bytearray)) else veri):
            f.write(parca)
    try:
        subprocess.run([IMZALA, "sign", os.path.join(dizin, "imza/guncelleme.key"), yol, surum], check=True)
        with open(yol + ".sig", "rb") as f:
            return f.read()
    finally:
        for p in (yol, yol + ".sig"):
            if os.path.exists(p):
                os.remove(p)


# ---- The cases ------------------------------------------------------------------

class Yanit:
    """One reply. `durak`: after this many body bytes, send nothing more (the
    declared length stays); `damla`: send the body a byte at a time;
    `gecikme`: seconds before the header; `gzip_sart`: serve gzip only if the
    client offers it, else `gzipsiz`; `duz`: on the https ports, a redirect
    to the same path on the plain-http port; `uretec`: (length, function
    giving the body's pieces) in place of `govde`, for bodies too large to
    hold; `imza_uretec`: a function giving `govde`, called once, when first
    served."""

    def __init__(self, govde=b"", durum=200, durak=None, damla=False, gecikme=0,
                 gzip_sart=False, gzipsiz=None, duz=False, uretec=None, imza_uretec=None):
        self.govde, self.durum = govde, durum
        self.durak, self.damla, self.gecikme = durak, damla, gecikme
        self.gzip_sart, self.gzipsiz = gzip_sart, gzipsiz
        self.duz, self.uretec = duz, uretec
        self._imza_uretec, self._kilit = imza_uretec, threading.Lock()

    def govdeyi_hazirla(self):
        with self._kilit:
            if self._imza_uretec:
                self.govde, self._imza_uretec = self._imza_uretec(), None


def program_parcalari(bas, boyut, tohum=0):
    """The pieces of a program of exactly `boyut` bytes that begins with `bas`."""
    desen = hashlib.sha256(b"tavrinel %d" % tohum).digest() * 64
    parca = desen * (MIB // len(desen))  # whole patterns: every piece starts the pattern afresh
    yield bas[:boyut]
    kalan = boyut - len(bas[:boyut])
    while kalan > 0:
        yield parca[:kalan]
        kalan -= len(parca[:kalan])


def program(bas, boyut, tohum=0):
    """A program of exactly `boyut` bytes that begins with `bas`."""
    return b"".join(program_parcalari(bas, boyut, tohum))


def uretilen(bas, boyut, tohum, dizin=None, surum=None):
    """A program too large to hold, made piece by piece when served, and
    (given `surum`) its signature, made when first asked for."""
    yanit = Yanit(uretec=(boyut, lambda: program_parcalari(bas, boyut, tohum)))
    if surum is None:
        return yanit
    return yanit, Yanit(imza_uretec=lambda: imzala(dizin, program_parcalari(bas, boyut, tohum), surum))


def senaryolar(dizin):
    """Every case: scenario -> file name -> Yanit, for both systems' programs."""
    s = {
        "esit": {"surum.txt": Yanit(b"2.1\n")},
        "eski": {"surum.txt": Yanit(b"2.0.9")},
        "yok": {},
        "bos": {"surum.txt": Yanit(b" \r\n\t")},
        "bom": {"surum.txt": Yanit("\ufeff2.2".encode())},
        # Only the first 64 bytes count: cut there it reads 2.2, whole it
        # would read 2.0 (the component "2   x" is not a number).
        "kesik": {"surum.txt": Yanit(b"2.2" + b" " * 61 + b"x")},
        "yavas": {"surum.txt": Yanit(b"2.2", gecikme=60)},
        "indirme404": {"surum.txt": Yanit(b"2.2")},
    }
    for ad, bas in PROGRAMLAR.items():
        tam = program(bas, MIB, 1)
        yeni = lambda veri, surum="2.2": {ad: Yanit(veri), ad + ".sig": Yanit(imzala(dizin, veri, surum))}
        s.setdefault("indirme500", {"surum.txt": Yanit(b"2.2")})[ad] = Yanit(tam, durum=500)
        s.setdefault("eksik", {"surum.txt": Yanit(b"2.2")}).update(yeni(program(bas, MIB - 1, 2)))
        s.setdefault("tam", {"surum.txt": Yanit(b" 2.2\n")}).update(yeni(tam))
        s.setdefault("buyuk", {"surum.txt": Yanit(b"2.1.1")}).update(yeni(program(bas, 3 * MIB + 5, 3), "2.1.1"))
        sayfa = b"<!doctype html><title>bakim</title>" + b" " * (MIB + 100)
        s.setdefault("hata_sayfasi", {"surum.txt": Yanit(b"3")}).update(yeni(sayfa, "3"))
        s.setdefault("duran", {"surum.txt": Yanit(b"2.2")})[ad] = Yanit(program(bas, 2 * MIB), durak=100000)
        s.setdefault("damla", {"surum.txt": Yanit(b"2.2")})[ad] = Yanit(program(bas, 2 * MIB), damla=True)
        # Served gzip-encoded only when the client offers gzip: its compressed
        # form is far below 1 MiB, and the signature is over the decoded bytes.
        sikisan = bas + b"\0" * (2 * MIB)
        s.setdefault("gzip", {"surum.txt": Yanit(b"2.2", gzip_sart=True, gzipsiz=b"1.0")}).update({
            ad: Yanit(sikisan, gzip_sart=True, gzipsiz=b""),
            ad + ".sig": Yanit(imzala(dizin, sikisan, "2.2"))})
        s.setdefault("imza_yok", {"surum.txt": Yanit(b"2.2")})[ad] = Yanit(tam)
        oynanmis = bytearray(tam)
        oynanmis[MIB // 2] ^= 1
        s.setdefault("imza_baska", {"surum.txt": Yanit(b"2.2")}).update(
            {ad: Yanit(bytes(oynanmis)), ad + ".sig": Yanit(imzala(dizin, tam, "2.2"))})
        s.setdefault("imza_kisa", {"surum.txt": Yanit(b"2.2")}).update(
            {ad: Yanit(tam), ad + ".sig": Yanit(imzala(dizin, tam, "2.2")[:63])})
        # A validly signed 2.2 published as 9.9: the rollback the signed
        # version rules out.
        s.setdefault("surumu_baska", {"surum.txt": Yanit(b"9.9\n")}).update(yeni(tam, "2.2"))
        # The largest program taken, one byte more, and a body that would
        # not end for a gibibyte; each signed, so that only the size refuses.
        for senaryo, boyut in (("sinirda", 64 * MIB), ("cok_buyuk", 64 * MIB + 1), ("sonsuz", 1024 * MIB)):
            program_yaniti, imza_yaniti = uretilen(bas, boyut, 4, dizin, "2.2")
            s.setdefault(senaryo, {"surum.txt": Yanit(b"2.2")}).update(
                {ad: program_yaniti, ad + ".sig": imza_yaniti})
        # A redirect to plain http, where the right reply waits: at the
        # version file, and at the program.
        s.setdefault("surum_duz", {"surum.txt": Yanit(b"2.2", duz=True)}).update(yeni(tam))
        s.setdefault("indirme_duz", {"surum.txt": Yanit(b"2.2")}).update(yeni(tam))
        s["indirme_duz"][ad].duz = True
    return s


# ---- The server -------------------------------------------------------------------

class Isleyici(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TavrinelTestSunucusu"

    def log_message(self, *args):
        pass

    def do_GET(self):
        sunucu = self.server.ortak
        yol = self.path.split("?")[0]
        if "://" in yol:  # the absolute form, which Wine sends through a proxy tunnel
            yol = "/" + yol.split("://", 1)[1].partition("/")[2]
        with sunucu.kilit:
            (sunucu.kayit if self.server.tls else sunucu.duz_kayit).append(yol)
            sunucu.ajan_kaydi.append((yol, self.headers.get("User-Agent")))
        parcalar = yol.strip("/").split("/")
        try:
            if parcalar[0] == "zincir" and len(parcalar) > 2:
                kalan = int(parcalar[1])
                hedef = "/" + "/".join(parcalar[2:]) if kalan <= 1 else \
                    "/zincir/%d/%s" % (kalan - 1, "/".join(parcalar[2:]))
                # Every other hop names the whole address, the rest only the path.
                if kalan % 2 == 0:
                    hedef = "https://localhost:%d%s" % (self.server.server_address[1], hedef)
                return self._gonder(Yanit(b"", durum=302), {"Location": hedef})
            if parcalar[0] in ("kayit", "duz_kayit"):
                onek = "/" + "/".join(parcalar[1:]) + "/"
                with sunucu.kilit:
                    kayit = sunucu.kayit if parcalar[0] == "kayit" else sunucu.duz_kayit
                    secilen = [k for k in kayit if k.startswith(onek)]
                return self._gonder(Yanit(json.dumps(secilen).encode()))
            if parcalar[0] == "gonderilen":
                with sunucu.kilit:
                    n = sunucu.gonderilen.get("/" + "/".join(parcalar[1:]))
                return self._gonder(Yanit(json.dumps(n).encode()))
            if yol == "/vekil_kaydi":
                with sunucu.kilit:
                    return self._gonder(Yanit(json.dumps(sunucu.vekil_kaydi).encode()))
            if yol == "/anahtar.pub":
                with open(os.path.join(sunucu.dizin, "imza/guncelleme.pub"), "rb") as f:
                    return self._gonder(Yanit(f.read()))
            if parcalar[0] == "s" and len(parcalar) == 4:
                y = sunucu.senaryolar.get(parcalar[1], {}).get(parcalar[3])
                if y:
                    return self._gonder(y)
            if parcalar[:2] == ["mes", "ajan"] and len(parcalar) == 3 and sunucu.kok:
                dosya = os.path.join(sunucu.kok, parcalar[2])
                if os.path.isfile(dosya):
                    with open(dosya, "rb") as f:
                        return self._gonder(Yanit(f.read(), duz=parcalar[2] in sunucu.duz_yonlendir))
            self._gonder(Yanit(b"yok\n", durum=404))
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass

    def _gonder(self, y, basliklar=None):
        if y.duz and self.server.tls:
            hedef = "http://127.0.0.1:%d%s" % (self.server.ortak.duz_port, self.path)
            return self._gonder(Yanit(b"", durum=302), {"Location": hedef})
        if y.gecikme:
            time.sleep(y.gecikme)
        if y.uretec:
            return self._uretilen_gonder(*y.uretec)
        y.govdeyi_hazirla()
        govde = y.govde
        basliklar = dict(basliklar or {})
        if y.gzip_sart:
            if "gzip" in (self.headers.get("Accept-Encoding") or ""):
                govde = gzip.compress(govde)
                basliklar["Content-Encoding"] = "gzip"
            else:
                govde = y.gzipsiz
        self.send_response(y.durum)
        for ad, deger in basliklar.items():
            self.send_header(ad, deger)
        self.send_header("Content-Length", str(len(govde)))
        self.end_headers()
        if y.durak is not None:
            self.wfile.write(govde[:y.durak])
            self.wfile.flush()
            self._bekle(120)
            self.close_connection = True
        elif y.damla:
            for i in range(len(govde)):
                self.wfile.write(govde[i:i + 1])
                self.wfile.flush()
                if self._bekle(0.25):
                    break
            self.close_connection = True
        else:
            self.wfile.write(govde)

    def _uretilen_gonder(self, boyut, parcalar):
        """A body made piece by piece; how much of it went out is noted."""
        ortak, yol, gonderilen = self.server.ortak, self.path.split("?")[0], 0
        with ortak.kilit:
            ortak.gonderilen[yol] = None
        self.send_response(200)
        self.send_header("Content-Length", str(boyut))
        self.end_headers()
        try:
            for p in parcalar():
                self.wfile.write(p)
                gonderilen += len(p)
        finally:
            with ortak.kilit:
                ortak.gonderilen[yol] = gonderilen
            self.close_connection = True

    def _bekle(self, sure):
        """Sleeps up to `sure` seconds; true as soon as the client went away."""
        okunabilir, _, _ = select.select([self.connection], [], [], sure)
        return bool(okunabilir)


class _TLSSunucu(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = True


class _DuzSunucu(_TLSSunucu):
    tls = False


class _Vekil(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class _VekilIsleyici(socketserver.StreamRequestHandler):
    """A CONNECT proxy: one tunnel per connection."""

    def handle(self):
        satir = self.rfile.readline().decode("latin-1").split()
        while self.rfile.readline() not in (b"\r\n", b"\n", b""):
            pass
        if len(satir) < 2 or satir[0] != "CONNECT":
            self.wfile.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            return
        ortak = self.server.ortak
        with ortak.kilit:
            ortak.vekil_kaydi.append(satir[1])
        host, _, port = satir[1].rpartition(":")
        try:
            karsi = socket.create_connection((host, int(port)), timeout=10)
        except OSError:
            self.wfile.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            return
        self.wfile.write(b"HTTP/1.1 200 Connection established\r\n\r\n")
        self.wfile.flush()
        uclar = [self.connection, karsi]
        try:
            while True:
                hazir, _, _ = select.select(uclar, [], [], 120)
                if not hazir:
                    break
                for u in hazir:
                    veri = u.recv(65536)
                    if not veri:
                        return
                    (karsi if u is self.connection else self.connection).sendall(veri)
        except OSError:
            pass
        finally:
            karsi.close()


class Sunucu:
    """The servers of one test run, each on a thread of its own."""

    def __init__(self, dizin, port=0, yabanci_port=None, vekil_port=None, kok=None, senaryolu=True):
        self.dizin, self.kok = dizin, kok
        self.kilit = threading.Lock()
        self.kayit, self.vekil_kaydi, self.duz_kayit = [], [], []
        # (path, User-Agent) of every request, on every port, in order.
        self.ajan_kaydi = []
        self.gonderilen = {}
        # Names of --kok files that the https ports redirect to plain http.
        self.duz_yonlendir = set()
        self.senaryolar = senaryolar(dizin) if senaryolu else {}
        self._sunucular = []
        self.port = self._tls(port, "sunucu")
        duz = _DuzSunucu(("127.0.0.1", 0), Isleyici)
        duz.ortak = self
        self._sunucular.append(duz)
        self.duz_port = duz.server_address[1]
        self.yabanci_port = self._tls(yabanci_port, "yabanci") if yabanci_port is not None else None
        if vekil_port is not None:
            v = _Vekil(("127.0.0.1", vekil_port), _VekilIsleyici)
            v.ortak = self
            self._sunucular.append(v)
            self.vekil_port = v.server_address[1]

    def _tls(self, port, sertifika):
        s = _TLSSunucu(("127.0.0.1", port), Isleyici)
        baglam = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        baglam.load_cert_chain(os.path.join(self.dizin, sertifika + ".crt"),
                               os.path.join(self.dizin, sertifika + ".key"))
        s.socket = baglam.wrap_socket(s.socket, server_side=True)
        s.ortak = self
        self._sunucular.append(s)
        return s.server_address[1]

    def baslat(self):
        for s in self._sunucular:
            threading.Thread(target=s.serve_forever, daemon=True).start()
        return self

    def durdur(self):
        for s in self._sunucular:
            s.shutdown()
            s.server_close()


# ---- Command line -------------------------------------------------------------------

def _baslat(a):
    hazirla(a.dizin)
    ca_kur(a.dizin)
    hazir = os.path.join(a.dizin, "hazir")
    if os.path.exists(hazir):  # left by an earlier run
        os.remove(hazir)
    gunluk = open(os.path.join(a.dizin, "sunucu.log"), "ab")
    surec = subprocess.Popen([sys.executable, os.path.abspath(__file__), "sun", a.dizin,
                              "--port", str(a.port), "--yabanci-port", str(a.yabanci_port),
                              "--vekil-port", str(a.vekil_port)],
                             stdin=subprocess.DEVNULL, stdout=gunluk, stderr=gunluk,
                             start_new_session=True)
    with open(os.path.join(a.dizin, "pid"), "w") as f:
        f.write(str(surec.pid))
    son = time.monotonic() + 120
    while time.monotonic() < son:
        if surec.poll() is not None:
            sys.exit("https_sunucu: the server ended with %s, see %s/sunucu.log" % (surec.returncode, a.dizin))
        if os.path.exists(hazir):
            return
        time.sleep(0.1)
    sys.exit("https_sunucu: the server did not start")


def _durdur(a):
    yol = os.path.join(a.dizin, "pid")
    if os.path.exists(yol):
        with open(yol) as f:
            pid = int(f.read())
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        os.remove(yol)
    if os.path.exists(os.path.join(a.dizin, "hazir")):
        os.remove(os.path.join(a.dizin, "hazir"))
    ca_kaldir(a.dizin)


def _sun(a):
    hazir = os.path.join(a.dizin, "hazir")
    s = Sunucu(hazirla(a.dizin), a.port, a.yabanci_port, a.vekil_port, kok=a.kok).baslat()
    with open(hazir, "w") as f:
        f.write("https://localhost:%d\n" % s.port)
    signal.sigwait([signal.SIGTERM, signal.SIGINT])
    s.durdur()


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("komut", choices=["baslat", "durdur", "sun"])
    p.add_argument("dizin")
    p.add_argument("--port", type=int, default=VARSAYILAN_PORTLAR[0])
    p.add_argument("--yabanci-port", type=int, default=VARSAYILAN_PORTLAR[1])
    p.add_argument("--vekil-port", type=int, default=VARSAYILAN_PORTLAR[2])
    p.add_argument("--kok", help="folder served under /mes/ajan/")
    a = p.parse_args()
    a.dizin = os.path.abspath(a.dizin)
    if a.komut == "sun":
        signal.pthread_sigmask(signal.SIG_BLOCK, [signal.SIGTERM, signal.SIGINT])
    {"baslat": _baslat, "durdur": _durdur, "sun": _sun}[a.komut](a)


if __name__ == "__main__":
    main()
