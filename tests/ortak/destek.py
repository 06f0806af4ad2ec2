"""Support for the process-level tests: start the real agent (natively or the
.exe under Wine) from a temporary folder and speak real HTTP to it on
127.0.0.1:9110.

The launcher is chosen by the environment that ctest sets:
  TVR_AJAN      path of the built executable
  TVR_PLATFORM  "linux" or "windows"
  WINEPREFIX    the private Wine prefix (windows only)
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

PORT = 9110
AJAN = os.environ.get("TVR_AJAN", "")
PLATFORM = os.environ.get("TVR_PLATFORM", "linux")
WINDOWS = PLATFORM == "windows"
# Set for the runs against an agent built with a sanitizer, whose memory
# figures are its shadow memory and quarantine, not the agent's.
TEMIZLEYICI = os.environ.get("TVR_TEMIZLEYICI", "")


def port_acik_mi(port=PORT):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def port_bosalsin(port=PORT, sure=20):
    son = time.monotonic() + sure
    while time.monotonic() < son:
        if not port_acik_mi(port):
            return
        time.sleep(0.1)
    raise AssertionError("port %d is still in use" % port)


class Ajan:
    """One agent process, run from its own copy of the executable; with
    `dosya_siniri`, under that limit on open files (the soft and the hard
    limit, as `ulimit -n` sets them)."""

    def __init__(self, klasor=None, ortam=None, exe=None, kopyala=True, dosya_siniri=None):
        self.klasor = klasor or tempfile.mkdtemp(prefix="tvr-ajan-")
        kaynak = exe or AJAN
        if kopyala:
            self.exe = os.path.join(self.klasor, os.path.basename(kaynak))
            if not os.path.exists(self.exe):
                shutil.copy2(kaynak, self.exe)
        else:
            self.exe = kaynak
        self.ortam = dict(os.environ)
        self.ortam.setdefault("TVR_GUNCELLEME", "0")
        self.ortam.update(ortam or {})
        self.dosya_siniri = dosya_siniri
        self.surec = None

    @property
    def log_yolu(self):
        return os.path.join(self.klasor, "ajan.log")

    def log(self):
        try:
            with open(self.log_yolu, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def komut(self):
        komut = ["wine", self.exe] if WINDOWS else [self.exe]
        if self.dosya_siniri:
            komut = ["prlimit", "--nofile=%d:%d" % (self.dosya_siniri, self.dosya_siniri), "--"] + komut
        return komut

    def baslat(self, hazir_bekle=True):
        self.surec = subprocess.Popen(self.komut(), cwd=self.klasor, env=self.ortam,
                                      stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.PIPE)
        if hazir_bekle:
            self.hazir_bekle()
        return self

    def hazir_bekle(self, sure=30):
        son = time.monotonic() + sure
        while time.monotonic() < son:
            if self.surec.poll() is not None:
                raise AssertionError("agent ended with %s before serving: %s" %
                                     (self.surec.returncode, self.log()))
            if port_acik_mi() and "Tavrinel Zebra ajani" in self.log():
                return
            time.sleep(0.05)
        raise AssertionError("agent did not start serving: " + self.log())

    def bekle(self, sure=30):
        """Waits for the process to end; returns its exit code."""
        try:
            return self.surec.wait(timeout=sure)
        except subprocess.TimeoutExpired:
            self.oldur()
            raise AssertionError("agent did not end within %ss" % sure)

    def oldur(self):
        if self.surec and self.surec.poll() is None:
            self.surec.send_signal(signal.SIGKILL)
            self.surec.wait(timeout=10)

    def temizle(self):
        self.oldur()
        if self.surec:
            for akis in (self.surec.stdout, self.surec.stderr):
                if akis:
                    akis.close()
        port_bosalsin()
        shutil.rmtree(self.klasor, ignore_errors=True)


def ham_istek(veri, port=PORT, sure=10.0):
    """Sends raw bytes, returns everything the agent answers until it closes
    or goes quiet for `sure` seconds."""
    with socket.create_connection(("127.0.0.1", port), timeout=sure) as s:
        s.sendall(veri)
        parcalar = []
        try:
            while True:
                p = s.recv(65536)
                if not p:
                    break
                parcalar.append(p)
                if yanit_tamam(b"".join(parcalar)):
                    break
        except socket.timeout:
            pass
        return b"".join(parcalar)


def yanit_tamam(veri):
    bas, ayrac, govde = veri.partition(b"\r\n\r\n")
    if not ayrac:
        return False
    for satir in bas.split(b"\r\n")[1:]:
        ad, _, deger = satir.partition(b":")
        if ad.strip().lower() == b"content-length":
            return len(govde) >= int(deger.strip())
    durum = int(bas.split(b" ")[1])
    return durum in (204, 304) or 100 <= durum < 200


def yanit_bekle(s, sure=10):
    """Reads one whole reply from the socket `s` (or what came before it
    closed)."""
    s.settimeout(sure)
    veri = b""
    while not yanit_tamam(veri):
        p = s.recv(65536)
        if not p:
            break
        veri += p
    return veri


class Yanit:
    def __init__(self, ham):
        bas, _, self.govde = ham.partition(b"\r\n\r\n")
        satirlar = bas.decode("latin-1").split("\r\n")
        self.durum = int(satirlar[0].split(" ")[1])
        self.basliklar = []
        for s in satirlar[1:]:
            ad, _, deger = s.partition(":")
            self.basliklar.append((ad.strip(), deger.strip()))

    def baslik(self, ad):
        for a, d in self.basliklar:
            if a.lower() == ad.lower():
                return d
        return None

    def baslik_adlari(self):
        return sorted(a.lower() for a, _ in self.basliklar)

    def json(self):
        return json.loads(self.govde)


def istek(yontem, yol, govde=b"", basliklar=None, host="127.0.0.1:9110", sure=30.0):
    """One HTTP/1.1 request on a new connection, closed after the reply."""
    if isinstance(govde, str):
        govde = govde.encode("utf-8")
    satirlar = ["%s %s HTTP/1.1" % (yontem, yol)]
    if host is not None:
        satirlar.append("Host: " + host)
    for ad, deger in (basliklar or {}).items():
        satirlar.append("%s: %s" % (ad, deger))
    if govde or yontem in ("POST", "PUT"):
        satirlar.append("Content-Length: %d" % len(govde))
    satirlar.append("Connection: close")
    ham = ("\r\n".join(satirlar) + "\r\n\r\n").encode("utf-8") + govde
    return Yanit(ham_istek(ham, sure=sure))


def sahte_ajan(yanindaki=None):
    """The agent over the fake spooler built beside `yanindaki` (TVR_AJAN
    when not given)."""
    return os.path.join(os.path.dirname(yanindaki or AJAN),
                        "TavrinelZebraAjaniSahte" + (".exe" if WINDOWS else ""))


def yazmada_beklet(a):
    """Makes agent `a`, over the fake spooler, hold every WritePrinter call
    until the file `serbest` exists, and keep each finished job as a file in
    the folder `isler`; returns (serbest, isler). Before a.baslat()."""
    serbest = os.path.join(a.klasor, "serbest")
    isler = os.path.join(a.klasor, "isler")
    os.mkdir(isler)
    a.ortam.update({"TVR_SAHTE_ASKI": "WritePrinter", "TVR_SAHTE_ASKI_DOSYASI": serbest,
                    "TVR_SAHTE_ISLER": isler})
    return serbest, isler


def bekle_ki(kosul, sure):
    """Waits up to `sure` seconds for `kosul()` to hold; its last value."""
    son = time.monotonic() + sure
    while not kosul() and time.monotonic() < son:
        time.sleep(0.05)
    return kosul()


def log_mesajlari(metin):
    """The log's messages, without each line's "YYYY/MM/DD HH:MM:SS "."""
    return [satir[20:] for satir in metin.splitlines()]


def olcu_etiketi_50x40():
    """A print's ZPL shared by the printing and browser suites: a 50 x 40 mm
    label with a frame, a mark every 5 mm and a caption."""
    satirlar = ["~SD25", "^XA^CI28^MTT^PW400^LL320^LH0,0", "^FO2,2^GB396,316,2^FS"]
    for x in range(5, 50, 5):
        satirlar.append("^FO%d,2^GB2,%d,2^FS" % (8 * x, 24 if x % 10 == 0 else 12))
    for y in range(5, 40, 5):
        satirlar.append("^FO2,%d^GB%d,2,2^FS" % (8 * y, 24 if y % 10 == 0 else 12))
    satirlar += ["^FO32,136^A0N,24,18^FD50 x 40 mm^FS",
                 "^FO32,168^A0N,14,10^FDcetvelle olcun - isaretler 5 mm^FS", "^XZ"]
    return "\n".join(satirlar).encode()


class AjanTesti(unittest.TestCase):
    """Base class: makes sure the port is free before and after each test;
    the client sockets a test puts in self.soketler are closed after it,
    before its agents are ended."""

    def setUp(self):
        self.soketler = []
        if not AJAN:
            self.skipTest("TVR_AJAN is not set")
        port_bosalsin()
        self.ajanlar = []

    def tearDown(self):
        for s in self.soketler:
            s.close()
        for a in self.ajanlar:
            a.oldur()
        for a in self.ajanlar:
            a.temizle()

    def ajan(self, **kw):
        a = Ajan(**kw)
        self.ajanlar.append(a)
        return a


class SanalYazici:
    """The job folder of the virtual label printer that the private CUPS
    queues print to (TVR_SANAL_YAZICI_ISLERI)."""

    def __init__(self):
        self.klasor = os.environ.get("TVR_SANAL_YAZICI_ISLERI", "")

    def isler(self):
        if not self.klasor or not os.path.isdir(self.klasor):
            return []
        adlar = sorted((a for a in os.listdir(self.klasor) if a.startswith("is-") and a.endswith(".bin")),
                       key=lambda a: int(a[3:-4]))
        return [os.path.join(self.klasor, a) for a in adlar]

    def bosalt(self):
        for yol in self.isler():
            os.remove(yol)

    def bekle(self, adet, sure=30):
        """Waits until `adet` jobs have arrived; returns their bytes."""
        son = time.monotonic() + sure
        while time.monotonic() < son:
            yollar = self.isler()
            if len(yollar) >= adet:
                break
            time.sleep(0.05)
        else:
            if adet > 0:
                self.durumu_yaz(adet)
        icerik = []
        for yol in self.isler():
            with open(yol, "rb") as f:
                icerik.append(f.read())
        return icerik


    def durumu_yaz(self, adet):
        """Says on stderr (shown with a failed test) where jobs that did not
        arrive stand: CUPS' unfinished jobs and the end of cupsd's log."""
        cups = os.path.dirname(self.klasor.rstrip("/"))
        r = subprocess.run(["lpstat", "-o"], capture_output=True, text=True)
        sys.stderr.write("virtual printer: %d of %d jobs arrived; unfinished CUPS jobs:\n%s%s" % (
            len(self.isler()), adet, r.stdout, r.stderr))
        try:
            with open(os.path.join(cups, "log", "error_log"), errors="replace") as f:
                sys.stderr.write("end of cupsd's log:\n" + "".join(f.readlines()[-15:]))
        except OSError as e:
            sys.stderr.write("cupsd's log: %s\n" % e)


class YaziciliAjanTesti(AjanTesti):
    """Base class of the suites that print: the virtual label printer's job
    folder emptied, and an agent started (self.a), for each test."""

    def setUp(self):
        super().setUp()
        self.yazici = SanalYazici()
        if not self.yazici.klasor:
            self.skipTest("no virtual label printer (TVR_SANAL_YAZICI_ISLERI)")
        self.yazici.bosalt()
        self.a = self.ajan().baslat()
