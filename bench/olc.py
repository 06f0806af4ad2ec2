#!/usr/bin/env python3
"""Measures the agent beside nginx (one worker) in one run; bench/run calls it
inside a private network namespace, so that port 9110 is its own.

    bench/olc.py BUILD_DIR [WINDOWS_BUILD_DIR]

Prints a Markdown report on stdout (and the raw figures as JSON on the last
line, after "JSON ")."""
import json
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

KOK = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BURASI = os.path.join(KOK, "bench")
sys.path.insert(0, os.path.join(KOK, "tests", "ortak"))
from yuk_destek import durum_alanlari  # noqa: E402  (the /proc reader of the load tests)
AJAN_PORTU = 9110
NGINX_PORTU = 9111
YAZICI_PORTU = 9108
SURE = os.environ.get("TVR_OLCUM_SURESI", "5s")  # of each wrk run
# The agent and nginx take turns this many times and the medians are
# reported: on a shared machine one run of a few seconds can be off by half.
TUR = int(os.environ.get("TVR_OLCUM_TURU", "3"))
KUCUK, BUYUK = 200, 256 * 1024
# TVR_OLCUM_YALNIZCA=yol: only the print path through CUPS, the agent
# against lp (a minute or two).
YALNIZCA = os.environ.get("TVR_OLCUM_YALNIZCA", "")


def bekle_port(port, sure=10):
    son = time.monotonic() + sure
    while time.monotonic() < son:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return
        except OSError:
            time.sleep(0.01)
    raise SystemExit("nothing listens on %d" % port)


def bekle_kapanis(port, sure=10):
    son = time.monotonic() + sure
    while time.monotonic() < son:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                time.sleep(0.02)
        except OSError:
            return


def ham_get(port, yol):
    with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
        s.sendall(b"GET %s HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nConnection: close\r\n\r\n" % yol.encode())
        veri = b""
        while True:
            p = s.recv(65536)
            if not p:
                break
            veri += p
    return veri.partition(b"\r\n\r\n")[2]


class Sunucu:
    def __init__(self, ad, komut, port, ortam=None, cwd=None):
        self.ad, self.komut, self.port = ad, komut, port
        self.ortam = dict(os.environ, **(ortam or {}))
        self.cwd = cwd
        self.surec = None

    def baslat(self):
        self.surec = subprocess.Popen(self.komut, env=self.ortam, cwd=self.cwd, stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        bekle_port(self.port)
        return self

    def olcum_pid(self):
        """The process that serves: nginx's one worker, or the agent."""
        if self.ad != "nginx":
            return self.surec.pid
        for ad in os.listdir("/proc"):
            if ad.isdigit():
                try:
                    with open("/proc/%s/stat" % ad) as f:
                        if int(f.read().rsplit(")", 1)[1].split()[1]) == self.surec.pid:
                            return int(ad)
                except OSError:
                    pass
        raise SystemExit("nginx has no worker")

    def durdur(self):
        durdur(self.surec)
        bekle_kapanis(self.port)


def durdur(surec):
    # nginx's workers end with their master only on a signal it handles.
    if surec.poll() is None:
        surec.terminate()
        try:
            surec.wait(timeout=5)
        except subprocess.TimeoutExpired:
            surec.kill()
            surec.wait()


def wrk(port, baglanti, yol, yontem="GET", govde=0, rss_pid=None, sure=None):
    ortam = dict(os.environ, TVR_YOL=yol, TVR_YONTEM=yontem, TVR_GOVDE=str(govde))
    komut = ["wrk", "-t1", "-c%d" % baglanti, "-d" + (sure or SURE), "--timeout", "10s",
             "-s", os.path.join(BURASI, "wrk.lua"), "http://127.0.0.1:%d%s" % (port, yol)]
    p = subprocess.Popen(komut, env=ortam, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    en_cok_rss = 0
    while p.poll() is None:
        if rss_pid:
            en_cok_rss = max(en_cok_rss, durum_alanlari(rss_pid)["VmRSS"])
        time.sleep(0.1)
    cikti = p.stdout.read()
    for satir in cikti.splitlines():
        if satir.startswith("SONUC "):
            s = json.loads(satir[6:])
            s["hiz"] = s["istek"] / (s["sure_us"] / 1e6)
            s["rss_en_cok"] = en_cok_rss
            return s
    raise SystemExit("wrk gave no summary:\n" + cikti)


def baslangic_suresi(olcer, sunucu, tekrar=20):
    """Median time from starting the process to its first reply, in ms,
    measured by bench/ilk_yanit.c."""
    cikti = subprocess.run([olcer, str(sunucu.port), str(tekrar)] + sunucu.komut, env=sunucu.ortam,
                           cwd=sunucu.cwd, stdin=subprocess.DEVNULL, capture_output=True, text=True, check=True)
    return statistics.median(float(x) for x in cikti.stdout.split())


def main():
    yapi = os.path.abspath(sys.argv[1])
    windows = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    dizin = tempfile.mkdtemp(prefix="tvr-olcum-")
    os.chmod(dizin, 0o755)  # cupsd's backends run as lp and walk the path to the spool files
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)

    cups = os.path.join(dizin, "cups")
    cups_ortami = {"CUPS_SERVER": os.path.join(cups, "cups.sock"), "TVR_SANAL_YAZICI_PORTU": str(YAZICI_PORTU)}
    subprocess.run([sys.executable, os.path.join(KOK, "tests", "fikstur", "ozel_cups.py"), "baslat", cups],
                   env=dict(os.environ, **cups_ortami), check=True, stdout=subprocess.DEVNULL)
    try:
        yuk_once = os.getloadavg()
        sonuc = olc(yapi, windows, dizin, cups_ortami)
        sonuc["yuk"] = {"once": yuk_once, "sonra": os.getloadavg(), "cekirdek": os.cpu_count()}
    finally:
        subprocess.run([sys.executable, os.path.join(KOK, "tests", "fikstur", "ozel_cups.py"), "durdur", cups],
                       env=dict(os.environ, **cups_ortami), stdout=subprocess.DEVNULL)
        shutil.rmtree(dizin, ignore_errors=True)
    rapor(sonuc)


def olc(yapi, windows, dizin, cups_ortami):

    def ajan(ad, exe, ortam):
        klasor = os.path.join(dizin, ad)
        os.makedirs(klasor)
        kopya = os.path.join(klasor, os.path.basename(exe))
        shutil.copy2(exe, kopya)
        return Sunucu(ad, [kopya], AJAN_PORTU, dict(ortam, TVR_GUNCELLEME="0"), cwd=klasor)


    sahte = ajan("sahte", os.path.join(yapi, "TavrinelZebraAjaniSahte"), {})
    gercek = ajan("ajan_cups", os.path.join(yapi, "TavrinelZebraAjani"), cups_ortami)
    isler = os.path.join(dizin, "cups", "isler")
    if YALNIZCA == "yol":
        return {"yol": yazdirma_yolu(gercek, cups_ortami, isler)}
    # An earlier build over the fake spooler (bench/run REV) takes its turns
    # beside them: runs on this machine move by a fifth from one to the next,
    # so an earlier figure compares only within the same run.
    onceki = ajan("onceki", os.environ["TVR_ONCEKI"], {}) if os.environ.get("TVR_ONCEKI") else None

    # nginx answers with the agent's own health report.
    sahte.baslat()
    saglik = ham_get(AJAN_PORTU, "/saglik").decode()
    sahte.durdur()
    with open(os.path.join(BURASI, "nginx.conf.in")) as f:
        yapilandirma = (f.read().replace("@DIZIN@", dizin).replace("@PORT@", str(NGINX_PORTU))
                        .replace("@SAGLIK@", saglik.replace("\n", "\\n")))
    with open(os.path.join(dizin, "nginx.conf"), "w") as f:
        f.write(yapilandirma)
    nginx = Sunucu("nginx", ["nginx", "-c", os.path.join(dizin, "nginx.conf"), "-p", dizin], NGINX_PORTU)
    sirayla = [sahte, nginx] + ([onceki] if onceki else [])

    sonuc = {"on_uc": {}, "saglik_cups": {}, "yazdirma": {}, "bellek": {}, "baslangic_ms": {}, "boyut": {}}
    baglantilar = (1, 16, 128)

    # Start-up to the first reply.
    for s in [gercek] + sirayla:
        sonuc["baslangic_ms"][s.ad] = baslangic_suresi(os.path.join(yapi, "ilk_yanit"), s)

    # The front end: the agent over the fake spooler and nginx, taking turns;
    # memory is read in the first turn.
    turlar = {"on_uc": {}, "yazdirma": {}}
    for tur in range(TUR):
        # Each turn starts with the next server: whoever always ran first or
        # last would carry what the machine does at that point of a turn.
        for s in sirayla[tur % len(sirayla):] + sirayla[:tur % len(sirayla)]:
            s.baslat()
            time.sleep(0.3)
            pid = s.olcum_pid()
            if tur == 0:
                sonuc["bellek"][s.ad + "_bos"] = durum_alanlari(pid)
            for yol, yontem in (("/saglik", "OPTIONS"), ("/saglik", "GET")):
                for c in baglantilar:
                    turlar["on_uc"].setdefault("%s %s %s c%d" % (s.ad, yontem, yol, c), []).append(
                        wrk(s.port, c, yol, yontem))
            if tur == 0:
                sonuc["bellek"][s.ad + "_128_sonra"] = durum_alanlari(pid)
            for boyut in (KUCUK, BUYUK):
                turlar["yazdirma"].setdefault("%s %d c16" % (s.ad, boyut), []).append(
                    wrk(s.port, 16, "/yazdir", "POST", boyut, rss_pid=pid))
            s.durdur()
    for bolum, olcumler in turlar.items():
        for ad, liste in olcumler.items():
            sonuc[bolum][ad] = {alan: statistics.median(o[alan] for o in liste) for alan in liste[0]}
            sonuc[bolum][ad]["turlar"] = [round(o["hiz"]) for o in liste]
    for s in sirayla:
        sonuc["bellek"][s.ad + "_buyuk_yazdirma_en_cok"] = max(
            o["rss_en_cok"] for o in turlar["yazdirma"]["%s %d c16" % (s.ad, BUYUK)])

    # What each keeps once a load has gone: RSS 30 s after 60 s of health
    # reports over 128 connections, all of them closed by then.
    for s in sirayla:
        s.baslat()
        time.sleep(0.3)
        pid = s.olcum_pid()
        wrk(s.port, 128, "/saglik", "GET", sure="60s")
        time.sleep(30)
        sonuc["bellek"][s.ad + "_yuk_gecince"] = durum_alanlari(pid)
        s.durdur()

    # The real path: health through CUPS.
    gercek.baslat()
    time.sleep(0.3)
    sonuc["bellek"]["ajan_cups_bos"] = durum_alanlari(gercek.surec.pid)
    for c in baglantilar:
        sonuc["saglik_cups"]["c%d" % c] = wrk(AJAN_PORTU, c, "/saglik", "GET")
    sonuc["bellek"]["ajan_cups_128_sonra"] = durum_alanlari(gercek.surec.pid)
    gercek.durdur()

    # The real path again, printing: the agent against lp.
    sonuc["yol"] = yazdirma_yolu(gercek, cups_ortami, isler)

    sonuc["boyut"]["linux"] = os.path.getsize(os.path.join(yapi, "TavrinelZebraAjani"))
    if windows and os.path.exists(os.path.join(windows, "TavrinelZebraAjani.exe")):
        sonuc["boyut"]["exe"] = os.path.getsize(os.path.join(windows, "TavrinelZebraAjani.exe"))
    return sonuc


# ---- The print path: the agent against lp -o raw through the same CUPS ----------

KUYRUK = "ZDesigner_GK420t"  # a raw queue of tests/fikstur/ozel_cups.py, to the virtual printer
YOL_SAYISI = int(os.environ.get("TVR_YOL_SAYISI", "200"))  # labels one at a time, for each
PATLAMA, PATLAMA_ESZAMAN = 300, 16  # a burst: this many labels, this many at a time
# TVR_OLCUM_YUKU=N: N busy loops run beside this row (started and ended by
# it), to see what each of the two does on a loaded machine.
YUK = int(os.environ.get("TVR_OLCUM_YUKU", "0"))


class Varislar:
    """When each label reached the virtual printer: inotify on its job
    folder (a job file is renamed into place once its connection has
    closed), read on a thread of its own, so the time is the arrival's and
    not that of whoever asks next. A label is known by the tag in its field
    data."""

    IN_MOVED_TO = 0x80

    def __init__(self, klasor):
        import ctypes
        import re
        import threading
        self.klasor, self.desen = klasor, re.compile(rb"\^FD(tvr-[a-z0-9]+-\d+)\^FS")
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0 or libc.inotify_add_watch(self.fd, klasor.encode(), self.IN_MOVED_TO) < 0:
            raise SystemExit("inotify: %s" % os.strerror(ctypes.get_errno()))
        self.kosul = threading.Condition()
        self.zaman = {}  # tag -> monotonic time of its first arrival
        self.sayi = {}  # tag -> how many times it arrived
        self.yabanci = 0  # jobs that carry no tag of ours
        self.bitti = False
        self.okuyucu = threading.Thread(target=self._oku, daemon=True)
        self.okuyucu.start()

    def _oku(self):
        import select
        import struct
        while not self.bitti:
            if not select.select([self.fd], [], [], 0.2)[0]:
                continue
            veri, simdi = os.read(self.fd, 65536), time.monotonic()
            i = 0
            while i + 16 <= len(veri):
                _, _, _, uzunluk = struct.unpack_from("iIII", veri, i)
                ad = veri[i + 16:i + 16 + uzunluk].rstrip(b"\0").decode()
                i += 16 + uzunluk
                if not (ad.startswith("is-") and ad.endswith(".bin")):
                    continue
                with open(os.path.join(self.klasor, ad), "rb") as f:
                    etiketler = self.desen.findall(f.read())
                with self.kosul:
                    if not etiketler:
                        self.yabanci += 1
                    for e in etiketler:
                        e = e.decode()
                        self.zaman.setdefault(e, simdi)
                        self.sayi[e] = self.sayi.get(e, 0) + 1
                    self.kosul.notify_all()

    def bekle(self, etiketler, sure=60):
        """The arrival time of the last of `etiketler`; fails after `sure` s."""
        son = time.monotonic() + sure
        with self.kosul:
            while not all(e in self.zaman for e in etiketler):
                kalan = son - time.monotonic()
                if kalan <= 0:
                    eksik = [e for e in etiketler if e not in self.zaman]
                    raise SystemExit("%d labels never reached the printer, e.g. %s" % (len(eksik), eksik[:3]))
                self.kosul.wait(kalan)
            return max(self.zaman[e] for e in etiketler)

    def kapat(self):
        self.bitti = True
        self.okuyucu.join()
        os.close(self.fd)


def etiket_zpl(etiket):
    return "^XA^FO20,20^A0N,30,30^FD%s^FS^XZ" % etiket


class AjanIstemcisi:
    """POST /yazdir over one kept-alive connection, as a page's fetch does."""

    def __init__(self):
        import http.client
        self.baglanti = http.client.HTTPConnection("127.0.0.1", AJAN_PORTU, timeout=30)

    def yazdir(self, etiket):
        govde = json.dumps({"yazici": KUYRUK, "zpl": etiket_zpl(etiket)})
        self.baglanti.request("POST", "/yazdir", govde, {
            "Host": "127.0.0.1:9110", "Origin": "http://localhost:3001", "Content-Type": "application/json"})
        y = self.baglanti.getresponse()
        cevap = y.read()
        if y.status != 200:
            raise SystemExit("POST /yazdir: %d %s" % (y.status, cevap[:200]))

    def kapat(self):
        self.baglanti.close()


class LpIstemcisi:
    """`lp -o raw` to the same queue, one process a label."""

    def __init__(self, cups_ortami):
        self.ortam = dict(os.environ, **cups_ortami)

    def yazdir(self, etiket):
        subprocess.run(["lp", "-d", KUYRUK, "-o", "raw"], input=etiket_zpl(etiket).encode(), env=self.ortam,
                       stdout=subprocess.DEVNULL, check=True)

    def kapat(self):
        pass


def yuzdelik(degerler, p):
    s = sorted(degerler)
    return s[min(len(s) - 1, int(round(p / 100 * (len(s) - 1))))]


def sirali(istemciler, varislar, sayi, onek="s"):
    """One label at a time, the two taking turns (each goes first every
    other label): the time to the reply (POST until its reply, lp until it
    returns) and to the label at the printer, in ms. `onek` keeps the tags
    of one call apart from another's."""
    olcum = {ad: {"cevap": [], "varis": []} for ad in istemciler}
    adlar = list(istemciler)
    for i in range(sayi):
        for ad in adlar if i % 2 == 0 else adlar[::-1]:
            etiket = "tvr-%s-%d" % (onek + ad, i)
            t0 = time.monotonic()
            istemciler[ad].yazdir(etiket)
            t1 = time.monotonic()
            t2 = varislar.bekle([etiket], sure=30)
            olcum[ad]["cevap"].append((t1 - t0) * 1000)
            olcum[ad]["varis"].append((t2 - t0) * 1000)
    return {ad: {"%s_p%d" % (tur, p): yuzdelik(o[tur], p) for tur in ("cevap", "varis") for p in (50, 99)}
            for ad, o in olcum.items()}


def patlama(ad, yeni_istemci, varislar, tur):
    """PATLAMA labels, PATLAMA_ESZAMAN at a time: labels a second until the
    last reply and until the last label at the printer, and whether every
    label arrived exactly once."""
    import threading
    etiketler = ["tvr-p%s-%d" % (ad + str(tur), i) for i in range(PATLAMA)]
    sira = iter(range(PATLAMA))
    kilit = threading.Lock()
    gecikmeler, hatalar = [], []

    def isci():
        istemci = yeni_istemci()
        try:
            while True:
                with kilit:
                    i = next(sira, None)
                if i is None:
                    return
                t = time.monotonic()
                istemci.yazdir(etiketler[i])
                with kilit:
                    gecikmeler.append((time.monotonic() - t) * 1000)
        except BaseException as e:  # noqa: B036  (SystemExit from a failed print included)
            hatalar.append(e)
        finally:
            istemci.kapat()

    t0 = time.monotonic()
    iscilar = [threading.Thread(target=isci) for _ in range(PATLAMA_ESZAMAN)]
    for t in iscilar:
        t.start()
    for t in iscilar:
        t.join()
    t_cevap = time.monotonic()
    if hatalar:
        raise SystemExit("%s burst: %s" % (ad, hatalar[0]))
    t_varis = varislar.bekle(etiketler, sure=120)
    time.sleep(0.5)  # a label sent twice would come in now
    with varislar.kosul:
        bir_kez = all(varislar.sayi.get(e) == 1 for e in etiketler) and varislar.yabanci == 0
    return {"cevap_hizi": PATLAMA / (t_cevap - t0), "varis_hizi": PATLAMA / (t_varis - t0),
            "bir_kez": bir_kez, "cevap_p50": yuzdelik(gecikmeler, 50), "cevap_p99": yuzdelik(gecikmeler, 99)}


def yazdirma_yolu(gercek, cups_ortami, isler):
    """The agent over CUPS against lp -o raw through the same cupsd to the
    same virtual printer, with the machine's load before and after."""
    sonuc = {"yuk_once": os.getloadavg(), "yapay_yuk": YUK}
    gercek.baslat()
    varislar = Varislar(isler)
    # Each ends after ten minutes by itself, should this process die first.
    donguler = [subprocess.Popen([sys.executable, "-c", "import time\nt = time.monotonic() + 600\n"
                                  "while time.monotonic() < t: pass"]) for _ in range(YUK)]
    try:
        ajan_istemcisi = AjanIstemcisi()
        lp_istemcisi = LpIstemcisi(cups_ortami)
        # A warm-up of each: the agent's first print loads libcups.
        sirali({"ajan": ajan_istemcisi, "lp": lp_istemcisi}, varislar, 5, onek="i")
        sonuc["sirali"] = sirali({"ajan": ajan_istemcisi, "lp": lp_istemcisi}, varislar, YOL_SAYISI)
        ajan_istemcisi.kapat()
        # Two bursts each, in the order agent, lp, lp, agent: what the
        # machine does meanwhile falls on both alike.
        sonuc["patlama"] = {"ajan": [], "lp": []}
        for tur, ad in enumerate(("ajan", "lp", "lp", "ajan")):
            yeni = AjanIstemcisi if ad == "ajan" else (lambda: LpIstemcisi(cups_ortami))
            sonuc["patlama"][ad].append(patlama(ad, yeni, varislar, tur))
    finally:
        for d in donguler:
            d.kill()
            d.wait()
        varislar.kapat()
        gercek.durdur()
    sonuc["yuk_sonra"] = os.getloadavg()
    return sonuc


def rapor_yol(y):
    print("\n## Printing through CUPS: the agent against `lp -o raw`, same cupsd, same virtual printer\n")
    print("Load average (1, 5, 15 min) %.2f %.2f %.2f before this row, %.2f %.2f %.2f after%s. Queue %s;"
          " the agent's body names the printer.\n" % (tuple(y["yuk_once"]) + tuple(y["yuk_sonra"]) + (
              ", with %d busy loops beside it" % y["yapay_yuk"] if y.get("yapay_yuk") else "", KUYRUK)))
    s = y["sirali"]
    print("| %d labels one at a time, the two taking turns | agent | lp | agent / lp |" % YOL_SAYISI)
    print("|---|---:|---:|---:|")
    for tur, ne in (("cevap", "until the reply (POST answered, lp returned)"),
                    ("varis", "until the printer has the label")):
        for p in (50, 99):
            a, l = s["ajan"]["%s_p%d" % (tur, p)], s["lp"]["%s_p%d" % (tur, p)]
            print("| %s, p%d ms | %.2f | %.2f | %.2f |" % (ne, p, a, l, a / l))
    p = y["patlama"]

    def toplam(ad, alan):
        # Labels over the whole time of both bursts.
        return len(p[ad]) * PATLAMA / sum(PATLAMA / b[alan] for b in p[ad])

    print("\n| burst of %d labels, %d at a time (two each: agent, lp, lp, agent) | agent | lp | agent / lp |"
          % (PATLAMA, PATLAMA_ESZAMAN))
    print("|---|---:|---:|---:|")
    for alan, ne in (("cevap_hizi", "labels/s until the last reply"),
                     ("varis_hizi", "labels/s until the last label at the printer")):
        a, l = toplam("ajan", alan), toplam("lp", alan)
        print("| %s (each burst: %s; %s) | %.0f | %.0f | %.2f |" % (
            ne, " / ".join("%.0f" % b[alan] for b in p["ajan"]), " / ".join("%.0f" % b[alan] for b in p["lp"]),
            a, l, a / l))
    for q in (50, 99):
        a = statistics.median(b["cevap_p%d" % q] for b in p["ajan"])
        l = statistics.median(b["cevap_p%d" % q] for b in p["lp"])
        print("| a label until its reply, p%d ms | %.2f | %.2f | %.2f |" % (q, a, l, a / l))
    print("| every label arrived exactly once | %s | %s | |" % tuple(
        "yes" if all(b["bir_kez"] for b in p[ad]) else "NO" for ad in ("ajan", "lp")))


def rapor(s):
    def ms(us):
        return "%.2f" % (us / 1000)

    y = s["yuk"]
    print("Machine: %d cores; load average (1, 5, 15 min) %.2f %.2f %.2f before the run, %.2f %.2f %.2f after.\n"
          % ((y["cekirdek"],) + tuple(y["once"]) + tuple(y["sonra"])))
    if YALNIZCA == "yol":
        rapor_yol(s["yol"])
        print("\nJSON " + json.dumps(s))
        return
    print("## Front end: agent over the fake spooler vs nginx (1 worker), wrk -t1, %s each, median of %d turns\n"
          % (SURE, TUR))
    onceki = "onceki_bos" in s["bellek"]

    def karsilastir(bolum, ad):
        """The earlier build's rate and ratio to nginx, as extra cells."""
        if not onceki:
            return ""
        o, n = s[bolum]["onceki " + ad], s[bolum]["nginx " + ad]
        return " %.0f | %.2f |" % (o["hiz"], o["hiz"] / n["hiz"])

    ek_baslik = " earlier req/s | earlier ratio |" if onceki else ""
    ek_cizgi = "---:|---:|" if onceki else ""
    if onceki:
        print("The earlier build (%s) takes its turns with the agent and nginx.\n"
              % os.environ.get("TVR_ONCEKI_ADI", os.environ.get("TVR_ONCEKI")))
    print("| request | conns | agent req/s | nginx req/s | ratio | agent p50 / p99 ms | nginx p50 / p99 ms |" + ek_baslik)
    print("|---|---:|---:|---:|---:|---:|---:|" + ek_cizgi)
    for yontem in ("OPTIONS", "GET"):
        for c in (1, 16, 128):
            ad = "%s /saglik c%d" % (yontem, c)
            a = s["on_uc"]["sahte " + ad]
            n = s["on_uc"]["nginx " + ad]
            print("| %s /saglik | %d | %.0f | %.0f | %.2f | %s / %s | %s / %s |" % (
                yontem, c, a["hiz"], n["hiz"], a["hiz"] / n["hiz"], ms(a["p50_us"]), ms(a["p99_us"]),
                ms(n["p50_us"]), ms(n["p99_us"])) + karsilastir("on_uc", ad))
    print("\n## Health through CUPS (the real path; cupsd is the limit)\n")
    print("| conns | req/s | p50 ms | p99 ms |")
    print("|---:|---:|---:|---:|")
    for c in (1, 16, 128):
        a = s["saglik_cups"]["c%d" % c]
        print("| %d | %.0f | %s | %s |" % (c, a["hiz"], ms(a["p50_us"]), ms(a["p99_us"])))
    print("\nRequests a second in each turn (agent / nginx%s):\n" % (" / earlier" if onceki else ""))
    for yontem in ("OPTIONS", "GET"):
        for c in (1, 16, 128):
            print("- %s c%d: %s" % (yontem, c, " / ".join(
                str(s["on_uc"]["%s %s /saglik c%d" % (k, yontem, c)]["turlar"])
                for k in ("sahte", "nginx") + (("onceki",) if onceki else ()))))
    print("\n## Prints to a spooler that discards, 16 connections, median of %d turns\n" % TUR)
    print("| body | agent req/s | nginx req/s | ratio | agent p50 / p99 ms | nginx p50 / p99 ms |" + ek_baslik)
    print("|---|---:|---:|---:|---:|---:|" + ek_cizgi)
    for boyut in (KUCUK, BUYUK):
        ad = "%d c16" % boyut
        a = s["yazdirma"]["sahte " + ad]
        n = s["yazdirma"]["nginx " + ad]
        print("| %s | %.0f | %.0f | %.2f | %s / %s | %s / %s |" % (
            "200 B" if boyut == KUCUK else "256 KiB", a["hiz"], n["hiz"], a["hiz"] / n["hiz"],
            ms(a["p50_us"]), ms(a["p99_us"]), ms(n["p50_us"]), ms(n["p99_us"])) + karsilastir("yazdirma", ad))
    if onceki:
        print("\nRequests a second in each turn (agent / nginx / earlier): %s" % "; ".join(
            "%s: %s" % ("200 B" if boyut == KUCUK else "256 KiB", " / ".join(
                str(s["yazdirma"]["%s %d c16" % (k, boyut)]["turlar"]) for k in ("sahte", "nginx", "onceki")))
            for boyut in (KUCUK, BUYUK)))
    rapor_yol(s["yol"])
    b = s["bellek"]
    print("\n## Memory (KiB; VmRSS, of which RssAnon is the process's own)\n")
    def hucre(ad):
        return " %d (%d) |" % (b[ad]["VmRSS"], b[ad]["RssAnon"])

    print("| when | agent (fake spooler) | agent (CUPS) | nginx worker |" + (" earlier (fake spooler) |" if onceki else ""))
    print("|---|---:|---:|---:|" + ("---:|" if onceki else ""))
    print("| idle |" + hucre("sahte_bos") + hucre("ajan_cups_bos") + hucre("nginx_bos") +
          (hucre("onceki_bos") if onceki else ""))
    print("| after the 128-connection runs |" + hucre("sahte_128_sonra") + hucre("ajan_cups_128_sonra") +
          hucre("nginx_128_sonra") + (hucre("onceki_128_sonra") if onceki else ""))
    print("| 30 s after 60 s of GET /saglik over 128 connections |" + hucre("sahte_yuk_gecince") + " |" +
          hucre("nginx_yuk_gecince") + (hucre("onceki_yuk_gecince") if onceki else ""))
    print("| most during 256 KiB prints | %d | | %d |" % (b["sahte_buyuk_yazdirma_en_cok"],
                                                           b["nginx_buyuk_yazdirma_en_cok"]) +
          (" %d |" % b["onceki_buyuk_yazdirma_en_cok"] if onceki else ""))
    print("\n## Start-up to the first reply (median of 20), sizes\n")
    print("| | ms |")
    print("|---|---:|")
    for ad, deger in s["baslangic_ms"].items():
        print("| %s | %.1f |" % ({"sahte": "agent (fake spooler)", "ajan_cups": "agent (CUPS)",
                                 "onceki": "earlier build (fake spooler)"}.get(ad, ad), deger))
    for ad, deger in s["boyut"].items():
        print("| size of %s | %.2f MB |" % ({"linux": "the Linux agent", "exe": "the .exe"}[ad], deger / 1e6))
    print("\nJSON " + json.dumps(s))


if __name__ == "__main__":
    main()
