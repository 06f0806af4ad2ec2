"""The agent in a real browser: Debian's Chromium (driven by
tests/tarayici/surucu.mjs) opens the example page examples/web from the
allowed origin http://localhost:3001 and from the foreign origin
http://localhost:3002, and the page talks to the real agent on 9110 through
examples/web/ajan-istemcisi.js. The browser runs once per suite; each test
judges one side of what it saw.

On the Linux build the queue Depo_Etiket of the private CUPS is paused
(cupsdisable) while the browser runs, and the page prints to it; the .exe
under Wine cannot see a paused CUPS queue (Wine's spooler hands each job to
CUPS and forgets it, and shows every printer as ready)."""
import functools
import http.server
import json
import os
import shutil
import socket
import subprocess
import threading
import unittest

import destek
from destek import SanalYazici
from yazdirma_test import olcu_etiketi_50x40

KOK = os.environ.get("TVR_KOK") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SURUCU = os.path.join(KOK, "tests", "tarayici")
SAYFA = os.path.join(KOK, "examples", "web")
AJAN_ADRESI = "http://127.0.0.1:%d" % destek.PORT
ZEBRA = "ZDesigner_GK420t"

ETIKET_IZINLI = ("^XA^CI28\n^FO30,30^A0N,40,40^FDTarayıcıdan merhaba^FS\n"
                 "^FO30,90^A0N,28,28^FD%s izinli sayfa^FS\n^XZ" % destek.PLATFORM)
ETIKET_YABANCI = "^XA^FO30,30^A0N,40,40^FDyabanci sayfa basmamali^FS^XZ"
ETIKET_KAMUSAL = "^XA^FO30,30^A0N,40,40^FDizin verilmis kamusal sayfa^FS^XZ"
ETIKET_TEKRAR = "^XA^FO30,30^A0N,40,40^FDcevabi dusurulen %s^FS^XZ" % destek.PLATFORM
DURAKLATILAN = "Depo_Etiket"
ETIKET_DURAKLATILAN = "^XA^FO30,30^A0N,40,40^FDduraklatilmis kuyruk^FS^XZ"
# The paused-queue scene runs where the agent sees CUPS' queues itself.
DURAKLATMA = not destek.WINDOWS


def cups(*komut):
    subprocess.run(komut, check=True, capture_output=True)


class SessizSayfa(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def sayfa_sunucusu(port):
    sunucu = http.server.ThreadingHTTPServer(
        ("127.0.0.1", port), functools.partial(SessizSayfa, directory=SAYFA))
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
                "etiketKamusal": ETIKET_KAMUSAL,
                "etiketTekrar": ETIKET_TEKRAR,
            }
            if DURAKLATMA:
                ayar.update(duraklatilan=DURAKLATILAN, etiketDuraklatilan=ETIKET_DURAKLATILAN)
            r = subprocess.run(["node", os.path.join(SURUCU, "surucu.mjs"), json.dumps(ayar)],
                               cwd=SURUCU, capture_output=True, text=True, timeout=300)
            if r.returncode != 0:
                raise AssertionError("the browser run failed (%d): %s\n%s" %
                                     (r.returncode, r.stderr, r.stdout))
            cls.sonuc = json.loads(r.stdout)
            with open(os.path.join(cls.cikti, "sonuc.json"), "w") as f:
                json.dump(cls.sonuc, f, ensure_ascii=False, indent=1)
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
        isler = [ETIKET_IZINLI.encode(), olcu_etiketi_50x40(), ETIKET_KAMUSAL.encode(), ETIKET_TEKRAR.encode()]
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

    def test_client_tells_failures_apart(self):
        izinli = self.sonuc["izinli"]
        durumlar = [
            # call, kind, status, words the message must hold, timed out
            ("yaziciHatasi", "yazici-hatasi", 500, "OpenPrinter", False),
            ("bosEtiket", "ajan-reddetti", 400, "zpl bos", False),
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

    def test_public_page_needs_the_local_network_permission(self):
        kamusal = self.sonuc["kamusal"]
        # Without the permission the browser blocks even the module's probe,
        # so the page cannot tell this from an agent that is not running.
        hata = kamusal["izinsiz"].get("hata")
        self.assertIsNotNone(hata, kamusal)
        self.assertEqual(hata["tur"], "ajan-calismiyor")
        self.assertIn("yerel ağ erişimi izni", hata["mesaj"])
        postlar = self.istekler("kamusal", "POST")
        self.assertEqual([(i["durum"], i["hata"]) for i in postlar],
                         [(0, "LocalNetworkAccessPermissionDenied"), (200, "")], postlar)
        # With it, the agent's replies are all the page needs.
        cevap = dict(kamusal["izinli"].get("cevap") or {})
        self.assertIsInstance(cevap.pop("is", None), int, kamusal)
        self.assertEqual(cevap, {"bayt": len(ETIKET_KAMUSAL.encode()), "hedef": "yazici", "ok": True, "yazici": ZEBRA},
                         kamusal)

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
