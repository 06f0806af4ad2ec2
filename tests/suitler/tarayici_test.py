"""The agent in a real browser: Debian's Chromium (driven by
tests/tarayici/surucu.mjs) opens the example page examples/web from the
allowed origin http://localhost:3001 and from the foreign origin
http://localhost:3002, and the page talks to the real agent on 9110 through
examples/web/ajan-istemcisi.js. Then the same page on the production origin
https://mes.example.com, served from a public address in a network namespace
of its own (tests/tarayici/uretim.mjs), with each state of the browser's
local network access permission and with the managed policy. The browser
runs once per suite; each test judges one side of what it saw.

On the Linux build the queue Depo_Etiket of the private CUPS is paused
(cupsdisable) while the browser runs, and the page prints to it; the .exe
under Wine cannot see a paused CUPS queue (Wine's spooler hands each job to
CUPS and forgets it, and shows every printer as ready)."""
import base64
import functools
import hashlib
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import SanalYazici, olcu_etiketi_50x40

KOK = os.environ.get("TVR_KOK") or os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
SURUCU = os.path.join(KOK, "tests", "tarayici")
SAYFA = os.path.join(KOK, "examples", "web")
AJAN_ADRESI = "http://127.0.0.1:%d" % destek.PORT
ZEBRA = "ZDesigner_GK420t"

ETIKET_IZINLI = ("^XA^CI28\n^FO30,30^A0N,40,40^FDTarayıcıdan merhaba^FS\n"
                 "^FO30,90^A0N,28,28^FD%s izinli sayfa^FS\n^XZ" % destek.PLATFORM)
ETIKET_YABANCI = "^XA^FO30,30^A0N,40,40^FDyabanci sayfa basmamali^FS^XZ"
URETIM = "https://mes.example.com"
# One label per production scene; those whose page may print come out.
URETIM_ETIKETLERI = {ad: "^XA^FO30,30^A0N,40,40^FDuretim %s %s^FS^XZ" % (ad, destek.PLATFORM) for ad in (
    "verildi", "reddedildi", "soruluyor", "varsayilan", "soruRet", "soruIzin", "LoopbackNetworkAllowedForUrls",
    "LocalNetworkAccessAllowedForUrls", "cerceveIzinli", "cerceveIzinsiz", "firefoxPolitika", "firefoxPolitikasiz")}
URETIM_BASILANLAR = ("verildi", "soruIzin", "LoopbackNetworkAllowedForUrls", "LocalNetworkAccessAllowedForUrls",
                     "cerceveIzinli", "firefoxPolitika")
# What the module says, in the permission's two states that block.
IZIN_BEKLIYOR = "yerel ağ erişimi izni isteyecek"
IZIN_REDDEDILDI = "yerel ağ erişimi izni reddedildi"
ETIKET_TEKRAR = "^XA^FO30,30^A0N,40,40^FDcevabi dusurulen %s^FS^XZ" % destek.PLATFORM
DURAKLATILAN = "Depo_Etiket"
ETIKET_DURAKLATILAN = "^XA^FO30,30^A0N,40,40^FDduraklatilmis kuyruk^FS^XZ"
ETIKET_IPTAL = "^XA^FO30,30^A0N,40,40^FDiptal edilen basilmamali^FS^XZ"
# The paused-queue scene runs where the agent sees CUPS' queues itself.
DURAKLATMA = not destek.WINDOWS


def cups(*komut):
    subprocess.run(komut, check=True, capture_output=True)


FIREFOX_SAHNESI = "/firefox-sahnesi.html"
ETIKET_FIREFOX = "^XA^CI28\n^FO30,30^A0N,40,40^FDFirefox'tan merhaba %s^FS\n^XZ" % destek.PLATFORM
ETIKET_FIREFOX_YABANCI = "^XA^FO30,30^A0N,40,40^FDyabanci Firefox sayfasi basmamali^FS^XZ"


class SessizSayfa(http.server.SimpleHTTPRequestHandler):
    """examples/web, the Firefox scene's page, and /sonuc, where that page
    posts what it saw."""

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.split("?", 1)[0] == FIREFOX_SAHNESI:
            with open(os.path.join(SURUCU, FIREFOX_SAHNESI.lstrip("/")), "rb") as f:
                govde = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "text/html; charset=utf-8")
            self.send_header("Content-Length", str(len(govde)))
            self.end_headers()
            self.wfile.write(govde)
            return
        super().do_GET()

    def do_POST(self):
        govde = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if self.path == "/sonuc":
            self.server.sonuclar.append(json.loads(govde))
        self.send_response(204)
        self.end_headers()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, capture_output=True)


def sertifikalar(dizin):
    """A throw-away CA, the production site's certificate (and the portal's
    that frames it) signed by it, and the SPKI hash Chromium is told to
    trust."""
    y = lambda ad: os.path.join(dizin, ad)
    openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", y("ca.key"), "-out", y("ca.crt"),
            "-days", "2", "-subj", "/CN=Tavrinel tarayici test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", y("site.key"), "-out", y("site.csr"),
            "-subj", "/CN=mes.example.com")
    with open(y("site.ext"), "w") as f:
        f.write("subjectAltName=DNS:mes.example.com,DNS:portal.example.net\nextendedKeyUsage=serverAuth\n")
    openssl("x509", "-req", "-in", y("site.csr"), "-CA", y("ca.crt"), "-CAkey", y("ca.key"),
            "-CAcreateserial", "-out", y("site.crt"), "-days", "2", "-extfile", y("site.ext"))
    acik = subprocess.run(["openssl", "x509", "-in", y("site.crt"), "-pubkey", "-noout"],
                          check=True, capture_output=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "der"], input=acik,
                         check=True, capture_output=True).stdout
    return y("site.crt"), y("site.key"), base64.b64encode(hashlib.sha256(der).digest()).decode()


def unix_koprusu(yol):
    """Each connection to the Unix socket `yol` goes on to the agent's port
    here: the production scenes' browser is in a network namespace of its
    own, where 127.0.0.1:9110 leads to this."""
    dinleyen = socket.socket(socket.AF_UNIX)
    dinleyen.bind(yol)
    dinleyen.listen(16)

    def aktar(kaynak, hedef):
        try:
            while veri := kaynak.recv(65536):
                hedef.sendall(veri)
        except OSError:
            pass
        finally:
            for s in (kaynak, hedef):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def kabul():
        while True:
            try:
                istemci, _ = dinleyen.accept()
            except OSError:
                return
            try:
                ajan = socket.create_connection(("127.0.0.1", destek.PORT))
            except OSError:
                istemci.close()
                continue
            threading.Thread(target=aktar, args=(istemci, ajan), daemon=True).start()
            threading.Thread(target=aktar, args=(ajan, istemci), daemon=True).start()

    threading.Thread(target=kabul, daemon=True).start()
    return dinleyen


# The production scenes' namespaces: a veth interface with the public
# address; /etc/chromium and Firefox's distribution folder bound to folders
# of the test's, where the driver puts a scene's policy; /etc/hosts naming
# the production site there for Firefox (Chromium is told by a flag).
AD_ALANI = """set -e
ip link set lo up
ip link add tvr0 type veth peer name tvr1
ip addr add 203.0.113.10/24 dev tvr0
ip link set tvr0 up
ip link set tvr1 up
mount --make-rprivate /
mount --bind "$1" /etc/chromium
mount --bind "$2" /usr/lib/firefox-esr/distribution
mount --bind "$3" /etc/hosts
shift 3
exec "$@"
"""


def uretim_sahneleri(cikti):
    with tempfile.TemporaryDirectory(prefix="tvr-uretim-") as dizin:
        sertifika, anahtar, spki = sertifikalar(dizin)
        etc = os.path.join(dizin, "etc-chromium")
        shutil.copytree("/etc/chromium", etc)
        politika = os.path.join(etc, "policies", "managed")
        os.makedirs(politika, exist_ok=True)
        dagitim = os.path.join(dizin, "firefox-dagitim")
        shutil.copytree("/usr/lib/firefox-esr/distribution", dagitim)
        hosts = os.path.join(dizin, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n203.0.113.10 mes.example.com portal.example.net\n")
        kopru = unix_koprusu(os.path.join(dizin, "ajan.sock"))
        ayar = {
            "uretim": True,
            "ajan": AJAN_ADRESI,
            "kapali": "http://127.0.0.1:9111",
            "web": SAYFA,
            "sertifika": sertifika, "anahtar": anahtar, "spki": spki, "ca": os.path.join(dizin, "ca.crt"),
            "firefoxDagitim": dagitim,
            "kopru": os.path.join(dizin, "ajan.sock"),
            "politikaKlasoru": politika,
            "cikti": cikti,
            "etiketler": URETIM_ETIKETLERI,
        }
        try:
            r = subprocess.run(["unshare", "--net", "--mount", "sh", "-c", AD_ALANI, "sh", etc, dagitim, hosts,
                                "node", os.path.join(SURUCU, "surucu.mjs"), json.dumps(ayar)],
                               cwd=SURUCU, capture_output=True, text=True, timeout=300)
        finally:
            kopru.close()
        if r.returncode != 0:
            raise AssertionError("the production scenes failed (%d): %s\n%s" % (r.returncode, r.stderr, r.stdout))
        return json.loads(r.stdout)


def firefox_sahnesi(sunucular, kapali_port):
    """Debian's Firefox, headless, opens the scene's page from the allowed
    and from the foreign origin, each as a tab; the pages post their results
    to their servers. Firefox is ended once both arrived."""
    with tempfile.TemporaryDirectory(prefix="tvr-firefox-") as profil:
        with open(os.path.join(profil, "user.js"), "w") as f:
            # Nothing of its own to fetch: this machine has only the loopback.
            for ad, deger in (("app.update.auto", "false"), ("browser.shell.checkDefaultBrowser", "false"),
                              ("datareporting.policy.dataSubmissionEnabled", "false"),
                              ("toolkit.telemetry.reportingpolicy.firstRun", "false"),
                              ("browser.aboutwelcome.enabled", "false")):
                f.write('user_pref("%s", %s);\n' % (ad, deger))
        adresler = ["http://localhost:%d%s?%s" % (port, FIREFOX_SAHNESI, urllib.parse.urlencode(
            {"zpl": zpl, "kapali": "http://127.0.0.1:%d" % kapali_port}))
            for port, zpl in ((3001, ETIKET_FIREFOX), (3002, ETIKET_FIREFOX_YABANCI))]
        ortam = dict(os.environ, MOZ_HEADLESS="1")
        ortam.pop("DISPLAY", None)
        firefox = subprocess.Popen(["firefox-esr", "--headless", "--no-remote", "--profile", profil, *adresler],
                                   env=ortam, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            destek.bekle_ki(lambda: all(son_rapor(s) for s in sunucular), 90)
        finally:
            os.killpg(firefox.pid, signal.SIGTERM)
            try:
                firefox.wait(timeout=20)
            except subprocess.TimeoutExpired:
                os.killpg(firefox.pid, signal.SIGKILL)
                firefox.wait()
        if not all(son_rapor(s) for s in sunucular):
            raise AssertionError("Firefox's pages did not report within 90 s: %s" % [s.sonuclar for s in sunucular])
        return {"izinli": son_rapor(sunucular[0]), "yabanci": son_rapor(sunucular[1])}


def son_rapor(sunucu):
    return next((r for r in sunucu.sonuclar if r.get("son")), None)


def sayfa_sunucusu(port):
    sunucu = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(SessizSayfa, directory=SAYFA))
    sunucu.sonuclar = []
    threading.Thread(target=sunucu.serve_forever, daemon=True).start()
    return sunucu


class Tarayici(unittest.TestCase):
    sonuc = None

    @classmethod
    def setUpClass(cls):
        if not destek.AJAN:
            raise unittest.SkipTest("TVR_AJAN is not set")
        cls.yazici = SanalYazici()
        if not cls.yazici.klasor:
            raise unittest.SkipTest("no virtual label printer (TVR_SANAL_YAZICI_ISLERI)")
        if not os.path.isdir(os.path.join(SURUCU, "node_modules", "playwright-core")):
            raise AssertionError("playwright-core is not installed: run scripts/setup "
                                 "(npm ci in tests/tarayici)")
        if not shutil.which("firefox-esr"):
            raise AssertionError("firefox-esr is not installed: run scripts/setup")
        cls.cikti = os.path.join(os.getcwd(), "tarayici-" + destek.PLATFORM)
        shutil.rmtree(cls.cikti, ignore_errors=True)
        os.makedirs(cls.cikti)

        destek.port_bosalsin()
        cls.yazici.bosalt()
        sunucular = [sayfa_sunucusu(3001), sayfa_sunucusu(3002)]
        # A port nobody listens on, and one that takes connections but never
        # answers (the kernel completes the handshake; nothing accepts).
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            kapali_port = s.getsockname()[1]
        asili = socket.socket()
        asili.bind(("127.0.0.1", 0))
        asili.listen(8)
        ajan = destek.Ajan().baslat()
        if DURAKLATMA:
            cups("cupsdisable", DURAKLATILAN)
        try:
            ayar = {
                "ajan": AJAN_ADRESI,
                "izinli": "http://localhost:3001/index.html",
                "yabanci": "http://localhost:3002/index.html",
                "kapali": "http://127.0.0.1:%d" % kapali_port,
                "asili": "http://127.0.0.1:%d" % asili.getsockname()[1],
                "cikti": cls.cikti,
                "etiketIzinli": ETIKET_IZINLI,
                "etiketYabanci": ETIKET_YABANCI,
                "etiketTekrar": ETIKET_TEKRAR,
            }
            if DURAKLATMA:
                ayar.update(duraklatilan=DURAKLATILAN, etiketDuraklatilan=ETIKET_DURAKLATILAN,
                            etiketIptal=ETIKET_IPTAL)
            r = subprocess.run(["node", os.path.join(SURUCU, "surucu.mjs"), json.dumps(ayar)],
                               cwd=SURUCU, capture_output=True, text=True, timeout=300)
            if r.returncode != 0:
                raise AssertionError("the browser run failed (%d): %s\n%s" %
                                     (r.returncode, r.stderr, r.stdout))
            cls.sonuc = json.loads(r.stdout)
            cls.firefox = firefox_sahnesi(sunucular, kapali_port)
            uretim = uretim_sahneleri(cls.cikti)
            cls.uretim, cls.ajana_ulasan = uretim["uretim"], uretim["ajanaUlasan"]
            with open(os.path.join(cls.cikti, "sonuc.json"), "w") as f:
                json.dump({**cls.sonuc, "uretimSahneleri": uretim, "firefox": cls.firefox}, f, ensure_ascii=False, indent=1)
            # Jobs reach the printer a moment after the spooler accepts them.
            cls.isler = cls.yazici.bekle(len(cls.beklenen_isler()))
            cls.log = ajan.log()
        finally:
            if DURAKLATMA:
                cups("cupsenable", DURAKLATILAN)
            ajan.temizle()
            asili.close()
            for s in sunucular:
                s.shutdown()
                s.server_close()
        print("screenshots in", cls.cikti)

    @staticmethod
    def beklenen_isler():
        """Every label the allowed pages printed, each once."""
        isler = [ETIKET_IZINLI.encode(), olcu_etiketi_50x40(), ETIKET_TEKRAR.encode(), ETIKET_FIREFOX.encode()]
        isler += [URETIM_ETIKETLERI[ad].encode() for ad in URETIM_BASILANLAR]
        if DURAKLATMA:
            isler.append(ETIKET_DURAKLATILAN.encode())
        return isler

    def istekler(self, sahne, yontem):
        return [i for i in self.sonuc["ag"] if i["sahne"] == sahne and i["yontem"] == yontem]

    def test_allowed_page_reads_the_health_report(self):
        izinli = self.sonuc["izinli"]
        self.assertEqual(izinli["ajan"]["tur"], "ok", izinli["ajan"])
        self.assertIn("Ajan 2.1 çalışıyor", izinli["ajan"]["metin"])
        self.assertIn("seçilen: " + ZEBRA, izinli["ajan"]["metin"])
        self.assertEqual(sorted(izinli["yazicilar"][1:]), sorted(["ZDesigner_GK420t", "Ofis_Lazer", "Depo_Etiket"]))
        rapor = izinli["saglik"]["cevap"]
        self.assertEqual((rapor["durum"], rapor["surum"], rapor["varsayilan"], rapor["windows"]),
                         ("ok", "2.1", ZEBRA, destek.WINDOWS))

    def test_allowed_page_prints_through_a_preflight(self):
        izinli = self.sonuc["izinli"]
        self.assertEqual(izinli["yazdir"]["tur"], "ok", izinli["yazdir"])
        bayt = len(ETIKET_IZINLI.encode())
        self.assertRegex(izinli["yazdir"]["metin"],
                         r"^Etiket %s yazıcısının kuyruğuna alındı: %d bayt, iş \d+\.\n" % (ZEBRA, bayt))
        test = izinli["testEtiketi"]["cevap"]
        self.assertIsInstance(test.get("is"), int, test)
        self.assertEqual(test, {"bayt": len(olcu_etiketi_50x40()), "hedef": "yazici", "is": test["is"],
                                "ok": True, "yazici": ZEBRA})
        # The JSON body made the browser ask first, and the agent let it through.
        onay = [i for i in self.istekler("izinli", "OPTIONS") if i["url"].endswith("/yazdir")]
        self.assertTrue(onay, self.sonuc["ag"])
        self.assertTrue(all(i["durum"] == 204 and not i["hata"] for i in onay), onay)
        # Exactly the allowed pages' labels arrived, byte for byte; the
        # foreign page's attempts, made before them, left nothing.
        self.assertEqual(sorted(self.isler), sorted(self.beklenen_isler()))
        self.assertIn("/yazdir http://localhost:3001 -> %s (%d bayt) hata=<nil>" % (ZEBRA, bayt), self.log)

    def test_page_follows_the_job_and_shows_the_printers(self):
        izinli = self.sonuc["izinli"]
        # The page followed the job through /isler/<n> until it was sent.
        self.assertEqual((izinli["yazdir"]["tur"], izinli["yazdir"]["isDurumu"]), ("ok", "gonderildi"),
                         izinli["yazdir"])
        self.assertTrue(izinli["yazdir"]["metin"].endswith("\nDurum: yazıcıya gönderildi"), izinli["yazdir"])
        # The printers with their state, from /yazicilar.
        yazicilar = {y["ad"]: y for y in izinli["yaziciDurumlari"]}
        self.assertEqual(sorted(yazicilar), sorted([ZEBRA, "Ofis_Lazer", DURAKLATILAN]), izinli["yaziciDurumlari"])
        self.assertTrue(yazicilar[ZEBRA]["metin"].endswith("— seçilen"), yazicilar[ZEBRA])
        self.assertEqual([a for a, y in yazicilar.items() if "seçilen" in y["metin"]], [ZEBRA])
        if not DURAKLATMA:
            return
        self.assertEqual(yazicilar[DURAKLATILAN]["durum"], "duraklatildi", yazicilar)
        self.assertEqual(yazicilar[DURAKLATILAN]["metin"],
                         "%s: duraklatıldı (yazıcı duraklatıldı)" % DURAKLATILAN)
        self.assertEqual(yazicilar[ZEBRA]["durum"], "hazir", yazicilar)
        # A print to the paused queue is shown held, and why; enabled, sent.
        duraklatilmis = izinli["duraklatilmis"]
        self.assertRegex(duraklatilmis["bekletiliyor"],
                         r"^Etiket %s yazıcısının kuyruğuna alındı: %d bayt, iş \d+\.\n"
                         r"Durum: bekletiliyor \(yazıcı duraklatıldı\)$" % (DURAKLATILAN, len(ETIKET_DURAKLATILAN)))
        self.assertEqual((duraklatilmis["son"]["tur"], duraklatilmis["son"]["isDurumu"]), ("ok", "gonderildi"),
                         duraklatilmis)
        self.assertIn(ETIKET_DURAKLATILAN.encode(), self.isler)
        # The held job the user cancelled: shown cancelled, the button gone,
        # and its label never printed (the next one of its queue did).
        iptal = duraklatilmis["iptal"]
        self.assertEqual(iptal["tur"], "is-hatasi", iptal)
        self.assertTrue(iptal["metin"].endswith("iptal edildi"), iptal)
        self.assertTrue(iptal["dugmeGizli"], iptal)
        self.assertNotIn(ETIKET_IPTAL.encode(), self.isler)
        self.assertIn("-> %s iptal hata=<nil>" % DURAKLATILAN, self.log)

    def test_a_print_whose_reply_was_lost_is_sent_again_and_prints_once(self):
        tekrar = self.sonuc["izinli"]["tekrar"]
        istekler = tekrar["istekler"]
        # The first reply was dropped after the agent had printed and
        # answered; the module sent the same request with the same key.
        self.assertEqual(len(istekler), 2, tekrar)
        self.assertRegex(istekler[0]["anahtar"], r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")
        self.assertEqual(istekler[1], istekler[0])
        self.assertEqual(json.loads(istekler[0]["govde"]), {"yazici": "", "zpl": ETIKET_TEKRAR})
        # The agent answered the second with the first reply, byte for byte,
        # and that is what the page got.
        self.assertEqual((tekrar["dusurulen"]["durum"], tekrar["ikinci"]["durum"]), (200, 200), tekrar)
        self.assertEqual(tekrar["ikinci"]["govde"], tekrar["dusurulen"]["govde"])
        self.assertEqual(tekrar["cagri"].get("cevap"), json.loads(tekrar["dusurulen"]["govde"]), tekrar)
        # One label, and the log names the second request a repeat.
        self.assertEqual(self.isler.count(ETIKET_TEKRAR.encode()), 1, self.isler)
        satir = "/yazdir http://localhost:3001 -> %s (%d bayt) hata=" % (ZEBRA, len(ETIKET_TEKRAR))
        self.assertEqual([l.split(satir, 1)[1] for l in self.log.splitlines() if satir in l],
                         ["<nil>", "tekrar"], self.log)

    def test_a_failure_after_the_spooler_had_the_bytes_names_the_job_to_follow(self):
        belirsiz = self.sonuc["izinli"]["belirsiz"]
        hata = belirsiz.get("hata")
        self.assertIsNotNone(hata, belirsiz)
        self.assertEqual((hata["tur"], hata["durum"], hata["is"]), ("yazici-hatasi", 500, 42), hata)
        self.assertIn("EndDocPrinter başarısız (baglanti koptu)", hata["mesaj"])
        self.assertIn("basılmış olabilir: 42 numaralı işi izleyin", hata["mesaj"])
        self.assertRegex(hata["anahtar"] or "", r"^[0-9a-f-]{36}$")
        # A reply is no lost request: the module does not send it again.
        self.assertEqual(belirsiz["istekler"], 1)
        # A failure before the spooler had the bytes names no job.
        self.assertIsNone(self.sonuc["izinli"]["yaziciHatasi"]["hata"]["is"])

    def test_client_tells_failures_apart(self):
        izinli = self.sonuc["izinli"]
        durumlar = [
            # call, kind, status, words the message must hold, timed out
            ("yaziciHatasi", "yazici-hatasi", 500, "OpenPrinter", False),
            ("bosEtiket", "ajan-reddetti", 400, "zpl bos", False),
            ("gecersizSonSure", "ajan-reddetti", 400, "son_sure gecersiz", False),
            ("iptalGonderilen", "ajan-reddetti", 409, "is zaten gonderildi", False),
            ("kapali", "ajan-calismiyor", 0, "çalışmıyor", False),
            ("asili", "ajan-calismiyor", 0, "500 ms içinde cevap vermedi", True),
            ("yaziciYok", "ajan-reddetti", 404, "yazici bulunamadi", False),
        ]
        for ad, tur, durum, sozler, zaman_asimi in durumlar:
            with self.subTest(ad):
                hata = izinli[ad].get("hata")
                self.assertIsNotNone(hata, izinli[ad])
                self.assertEqual((hata["ad"], hata["tur"], hata["durum"], hata["zamanAsimi"]),
                                 ("AjanHatasi", tur, durum, zaman_asimi))
                self.assertIn(sozler, hata["mesaj"])

    def ulasan(self, sahne):
        """The requests that reached the agent from a production scene, as
        "METHOD /path"."""
        return ["%s %s" % (g["yontem"], g["yol"]) for g in self.ajana_ulasan if g["sahne"] == sahne]

    def assertIzinYok(self, hata, izin, sozler):
        self.assertIsNotNone(hata)
        self.assertEqual((hata["tur"], hata["izin"], hata["zamanAsimi"]), ("izin-yok", izin, False), hata)
        self.assertIn(sozler, hata["mesaj"])
        self.assertNotIn("basılmış olabilir", hata["mesaj"])

    def test_production_page_in_each_permission_state(self):
        u = self.uretim
        durumlar = [
            # scene, the permission box at load, the health report box, the
            # print's box, its permission word, the permission box after it
            ("verildi", "granted", "ok", "ok", None, "granted"),
            ("reddedildi", "denied", "izin-yok", "izin-yok", "reddedildi", "denied"),
            # A new profile: headless Chromium refuses the print's request
            # at once, and the state is "denied" from then on.
            ("varsayilan", "prompt", "izin-yok", "izin-yok", "reddedildi", "denied"),
            # Set to "prompt" through the DevTools protocol, headless
            # Chromium refuses the request without asking and leaves the
            # state at "prompt": a request that failed while the browser
            # never asked is, to the module, an absent agent (in a window,
            # the request waits for the user's answer).
            ("soruluyor", "prompt", "izin-yok", "ajan-calismiyor", None, "prompt"),
        ]
        for sahne, izin, ajan, yazdir, izin_sozu, son_izin in durumlar:
            with self.subTest(sahne):
                r = u[sahne]
                self.assertEqual(r["izin"]["durum"], izin, r["izin"])
                self.assertEqual(r["ajan"]["tur"], ajan, r["ajan"])
                self.assertEqual((r["yazdir"]["tur"], r["yazdir"]["izin"]), (yazdir, izin_sozu), r["yazdir"])
                self.assertEqual(r.get("sonIzin", r["izin"])["durum"], son_izin, r)
                # A refused or not yet given permission: nothing reached the
                # agent, nothing printed.
                if sahne != "verildi":
                    self.assertEqual(self.ulasan(sahne), [])
                    self.assertNotIn(URETIM_ETIKETLERI[sahne].encode(), self.isler)
        self.assertIn("Ajan 2.1 çalışıyor", u["verildi"]["ajan"]["metin"])
        self.assertRegex(u["verildi"]["yazdir"]["metin"], r"^Etiket %s yazıcısının kuyruğuna alındı" % ZEBRA)
        # What to do, in the page's words: the site settings, or the policy.
        for metin in (u["reddedildi"]["izin"]["metin"], u["reddedildi"]["yazdir"]["metin"],
                      u["varsayilan"]["yazdir"]["metin"], u["varsayilan"]["sonIzin"]["metin"]):
            self.assertIn(IZIN_REDDEDILDI, metin)
            self.assertIn("site ayarlarından", metin)
            self.assertIn("politika", metin)
            self.assertNotIn("ajan-calismiyor", metin)
        self.assertEqual(u["soruluyor"]["yazdir"]["metin"], "ajan-calismiyor: Yazdırma ajanı çalışmıyor (%s)" % AJAN_ADRESI)
        # With the permission, the agent's replies are all the page needs.
        self.assertIn("POST /yazdir", self.ulasan("verildi"))
        self.assertEqual(self.isler.count(URETIM_ETIKETLERI["verildi"].encode()), 1)
        self.assertIn("/yazdir %s -> %s (%d bayt) hata=<nil>" % (URETIM, ZEBRA, len(URETIM_ETIKETLERI["verildi"])),
                      self.log)

    def test_granted_page_with_no_agent_says_the_agent_is_not_running(self):
        hata = self.uretim["verildi"]["kapali"].get("hata")
        self.assertIsNotNone(hata, self.uretim["verildi"]["kapali"])
        self.assertEqual((hata["tur"], hata["izin"]), ("ajan-calismiyor", None), hata)
        self.assertEqual(hata["mesaj"], "Yazdırma ajanı çalışmıyor (http://127.0.0.1:9111)")

    def test_not_yet_asked_page_leaves_the_agent_alone_until_the_click(self):
        for sahne in ("soruluyor", "varsayilan"):
            with self.subTest(sahne):
                r = self.uretim[sahne]
                # At load the page tells what will come and asks for
                # nothing: no request reached the agent, none was even
                # made (the browser would have refused it).
                self.assertEqual((r["tiklamadanOnce"], r["tarayicidanOnce"]), ([], []))
                self.assertIn(IZIN_BEKLIYOR, r["izin"]["metin"])
                self.assertEqual(r["ajan"], {"tur": "izin-yok", "metin": "Ajan, izin verilince okunacak."})
                self.assertTrue(r["baglanGorunur"])
                # The click asked: the page said so while the browser
                # decided.
                olaylar = [(o["durum"], o["bekleniyor"], o["mesaj"]) for o in r["gorulen"]["olaylar"]]
                self.assertEqual(olaylar[0], ("prompt", True, "izin bekleniyor"), olaylar)
                self.assertEqual(olaylar[-1][1], False, olaylar)
                self.assertIn("izin bekleniyor", r["gorulen"]["kutu"])

    def test_connect_button_asks_and_a_browser_that_cannot_tell_keeps_both_causes(self):
        r = self.uretim["baglan"]
        self.assertEqual((r["izin"]["durum"], r["tiklamadanOnce"], r["tarayicidanOnce"], r["baglanGorunur"]),
                         ("prompt", [], [], True), r)
        # The click made the request that headless Chromium refused: the
        # state went to "denied" only because a request was made.
        self.assertEqual((r["ajan"]["izin"], r["sonIzin"]["durum"]), ("reddedildi", "denied"), r)
        self.assertEqual(r["ajan"]["metin"], "izin-yok: yerel ağ erişimi izni yok (yukarıya bakın)")
        self.assertEqual(self.ulasan("baglan"), [])
        # Neither name known: no state, a call at once, the two-way wording.
        b = r["bilinmiyor"]
        self.assertIsNone(b["durum"])
        self.assertEqual(b.get("hata"), {"tur": "ajan-calismiyor", "izin": None,
                                         "mesaj": "Yazdırma ajanı çalışmıyor (%s) ya da tarayıcı bu sayfanın ona "
                                                  "ulaşmasına izin vermiyor (yerel ağ erişimi izni)" % AJAN_ADRESI}, b)

    def test_an_open_question_does_not_use_up_the_time_limit(self):
        r = self.uretim["reddedildi"]
        for ad in ("soruRet", "soruIzin"):
            with self.subTest(ad):
                # Twice the call's time limit later, still waiting, and the
                # page was told so.
                acikken = r[ad]["acikken"]
                self.assertFalse(acikken["bitmis"], r[ad])
                self.assertEqual([(o["durum"], o["bekleniyor"], o["mesaj"]) for o in acikken["olaylar"]],
                                 [("prompt", True, "izin bekleniyor")])
                self.assertEqual(r[ad]["son"]["olaylar"][-1]["bekleniyor"], False, r[ad])
        self.assertIzinYok(r["soruRet"]["son"].get("hata"), "reddedildi", IZIN_REDDEDILDI)
        # Allowed, the same request went on and printed, once.
        cevap = dict(r["soruIzin"]["son"].get("cevap") or {})
        self.assertIsInstance(cevap.pop("is", None), int, r["soruIzin"])
        self.assertEqual(cevap, {"bayt": len(URETIM_ETIKETLERI["soruIzin"]), "hedef": "yazici", "ok": True,
                                 "yazici": ZEBRA})
        self.assertEqual([u for u in r["soruUlasan"] if u.endswith("/yazdir")], ["OPTIONS /yazdir", "POST /yazdir"])
        # The page, told of the grant, read the agent then.
        self.assertIn("GET /saglik", r["soruUlasan"])
        self.assertEqual(self.ulasan("soru"), r["soruUlasan"])
        self.assertNotIn(URETIM_ETIKETLERI["soruRet"].encode(), self.isler)

    def test_managed_policy_lets_the_page_print_without_the_permission(self):
        for politika in ("LoopbackNetworkAllowedForUrls", "LocalNetworkAccessAllowedForUrls"):
            with self.subTest(politika):
                r = self.uretim[politika]
                self.assertEqual((r["izin"]["durum"], r["ajan"]["tur"]), ("granted", "ok"), r)
                self.assertEqual((r["yazdir"]["tur"], r["yazdir"]["isDurumu"]), ("ok", "gonderildi"), r["yazdir"])
                self.assertIn("POST /yazdir", self.ulasan(politika))
                self.assertEqual(self.isler.count(URETIM_ETIKETLERI[politika].encode()), 1, self.isler)

    def test_a_framed_page_needs_allow_from_its_parent(self):
        cerceve = self.uretim["LoopbackNetworkAllowedForUrls"]["cerceve"]
        # The policy names the parent's origin; allow= hands it down.
        izinli = cerceve["loopback-network"]
        self.assertEqual(izinli["izin"]["durum"], "granted")
        self.assertEqual((izinli["yazdir"].get("cevap") or {}).get("bayt"), len(URETIM_ETIKETLERI["cerceveIzinli"]),
                         izinli)
        self.assertIn(URETIM_ETIKETLERI["cerceveIzinli"].encode(), self.isler)
        # Without it the frame is refused, and says so.
        izinsiz = cerceve["yok"]
        self.assertEqual(izinsiz["izin"]["durum"], "denied")
        self.assertIzinYok(izinsiz["yazdir"].get("hata"), "reddedildi", IZIN_REDDEDILDI)
        self.assertNotIn(URETIM_ETIKETLERI["cerceveIzinsiz"].encode(), self.isler)

    def test_firefox_on_the_loopback_pages(self):
        izinli, yabanci = self.firefox["izinli"], self.firefox["yabanci"]
        self.assertIn("Firefox/", izinli["tarayici"])
        self.assertNotIn("beklenmeyen", izinli)
        # A page on the loopback needs no permission: no state to read.
        self.assertIsNone(izinli["izin"])
        self.assertEqual((izinli["saglik"].get("cevap") or {}).get("varsayilan"), ZEBRA, izinli)
        cevap = dict(izinli["yazdir"].get("cevap") or {})
        self.assertIsInstance(cevap.pop("is", None), int, izinli)
        self.assertEqual(cevap, {"bayt": len(ETIKET_FIREFOX.encode()), "hedef": "yazici", "ok": True, "yazici": ZEBRA})
        self.assertEqual(self.isler.count(ETIKET_FIREFOX.encode()), 1, self.isler)
        # Nothing listens: the two-way wording of a browser that cannot tell.
        self.assertEqual(izinli["kapali"]["hata"]["tur"], "ajan-calismiyor", izinli["kapali"])
        self.assertIn("ya da tarayıcı bu sayfanın ona ulaşmasına izin vermiyor", izinli["kapali"]["hata"]["mesaj"])
        # The foreign origin: refused, told apart from an absent agent, and
        # nothing printed.
        for ad in ("saglik", "yazdir"):
            with self.subTest(ad):
                hata = yabanci[ad].get("hata") or {}
                self.assertEqual(hata.get("tur"), "ajan-reddetti", yabanci)
                self.assertIn("http://localhost:3002 izinli değil", hata.get("mesaj", ""))
        self.assertNotIn(ETIKET_FIREFOX_YABANCI.encode(), self.isler)

    def test_firefox_on_the_production_origin(self):
        # With LocalNetworkAccess naming the site: the state still reads
        # "prompt", so nothing is read before the print; the print goes
        # through without a question, and a port nobody listens on is an
        # absent agent.
        r = self.uretim["firefoxPolitika"]
        son = r["raporlar"][-1]
        self.assertTrue(son.get("son"), r)
        self.assertIn("Firefox/", son["tarayici"])
        self.assertEqual(son["izin"], "prompt")
        self.assertEqual((son["saglik"]["hata"]["tur"], son["saglik"]["hata"]["izin"]), ("izin-yok", "bekliyor"), son)
        self.assertEqual((son["yazdir"].get("cevap") or {}).get("bayt"), len(URETIM_ETIKETLERI["firefoxPolitika"]), son)
        self.assertEqual(self.isler.count(URETIM_ETIKETLERI["firefoxPolitika"].encode()), 1)
        self.assertEqual(self.ulasan("firefoxPolitika"), ["OPTIONS /yazdir", "POST /yazdir"])
        self.assertEqual(son["kapali"]["hata"]["mesaj"], "Yazdırma ajanı çalışmıyor (http://127.0.0.1:9111)")
        # Without it the print waits on the user's answer: the page is told
        # "izin bekleniyor", and nothing reaches the agent.
        r = self.uretim["firefoxPolitikasiz"]
        self.assertEqual([x["olay"] for x in r["raporlar"]],
                         [{"durum": "prompt", "bekleniyor": True, "mesaj": "izin bekleniyor"}], r)
        self.assertEqual(self.ulasan("firefoxPolitikasiz"), [])
        self.assertNotIn(URETIM_ETIKETLERI["firefoxPolitikasiz"].encode(), self.isler)

    def test_the_page_shows_what_the_printer_says(self):
        izinli = self.sonuc["izinli"]
        # Depo_Etiket's name and driver are no Zebra's (on both builds): it
        # is never sent a status command, and the page says why.
        soz = izinli["yaziciSozu"].get("cevap")
        self.assertIsNotNone(soz, izinli["yaziciSozu"])
        self.assertEqual(soz["ad"], "Depo_Etiket")
        self.assertEqual(soz["yazicidan"], {"soruldu": False, "neden_sorulmadi": "dil-bilinmiyor",
                                            "durum": "bilinmiyor", "nedenler": []})
        self.assertEqual(izinli["yazicidan"],
                         {"tur": "ok", "metin": "Depo_Etiket diyor: sorulmadı: bir Zebra yazıcısı değil"})

    def test_foreign_page_is_refused_and_prints_nothing(self):
        yabanci = self.sonuc["yabanci"]
        self.assertEqual(yabanci["ajan"]["tur"], "ajan-reddetti", yabanci["ajan"])
        self.assertIn("http://localhost:3002 izinli değil", yabanci["ajan"]["metin"])
        self.assertEqual(yabanci["yazdir"]["tur"], "ajan-reddetti", yabanci["yazdir"])
        # The agent answers the preflight without permission for this
        # origin, so the browser never sends the JSON post ...
        onay = [i for i in self.istekler("yabanci", "OPTIONS") if i["url"].endswith("/yazdir")]
        self.assertEqual([i["durum"] for i in onay], [204], self.sonuc["ag"])
        postlar = self.istekler("yabanci", "POST")
        json_postlari = [i for i in postlar if i["tur"] == "application/json"]
        self.assertEqual([i["durum"] for i in json_postlari], [0], postlar)
        self.assertIn("Preflight", json_postlari[0]["hata"])
        # ... while a plain-text post skips the preflight: the agent itself
        # answers it 403, and the browser keeps that answer from the page.
        self.assertIn("Failed to fetch", yabanci["duzMetin"].get("hata", ""), yabanci["duzMetin"])
        duz = [i for i in postlar if i["tur"].startswith("text/plain")]
        self.assertEqual([(i["url"], i["durum"]) for i in duz], [(AJAN_ADRESI + "/yazdir", 403)], postlar)
        self.assertTrue(duz[0]["hata"], duz)
        self.assertNotIn("localhost:3002", self.log)
        self.assertFalse(any(b"yabanci" in i for i in self.isler), self.isler)

    def test_foreign_page_navigations_and_forms_are_refused_and_print_nothing(self):
        gorulen = {g["ad"]: g for g in self.sonuc["gezinmeler"]}
        self.assertEqual(sorted(gorulen), ["baglanti", "cerceve", "form/test", "form/yazdir"],
                         self.sonuc["gezinmeler"])
        durumlar = [
            # scene, method, path, Sec-Fetch-Dest, Origin sent
            ("cerceve", "GET", "/test", "iframe", ""),
            ("baglanti", "GET", "/test", "document", ""),
            ("form/yazdir", "POST", "/yazdir", "document", "http://localhost:3002"),
            ("form/test", "POST", "/test", "document", "http://localhost:3002"),
        ]
        for ad, yontem, yol, hedef, kaynak in durumlar:
            with self.subTest(ad):
                g = gorulen[ad]
                # What the browser sent: a cross-site navigation, the kind
                # that no earlier check of the agent stopped on a GET.
                self.assertEqual((g["yontem"], g["url"], g["site"], g["mod"], g["hedef"], g["kaynak"]),
                                 (yontem, AJAN_ADRESI + yol, "cross-site", "navigate", hedef, kaynak))
                self.assertEqual(g["durum"], 403, g)
        # Nothing of the foreign page was printed or logged: a 33 x 22 mm
        # test label or the foreign ZPL would be among the jobs, and a
        # navigation would have logged a print line without an Origin.
        self.assertEqual(len(self.isler), len(self.beklenen_isler()), self.isler)
        self.assertFalse(any(b"yabanci" in i or b"33 x 22 mm" in i for i in self.isler), self.isler)
        self.assertNotIn("/test  -> ", self.log)
        self.assertNotIn("/yazdir  -> ", self.log)


if __name__ == "__main__":
    unittest.main()
