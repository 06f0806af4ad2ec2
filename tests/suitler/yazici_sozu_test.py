"""The printer's own word: "/yazicilar/<ad>" and "/isler/<n>?yaziciya-sor=1"
against the real agent, through the private CUPS, with two virtual printers
of tools/sanal-yazici behind queues of their own: a Zebra-named queue
(Zebra_Durum) whose printer answers ~HQES/~HS from its state, and an office
queue (Ofis_Satir) whose printer is in "satir-modu", printing whatever it
gets, so that a status command sent there would be seen.

The Linux agent reads each queue's device URI from CUPS and asks the printer
at socket://host:port. The .exe under Wine asks Wine's winspool.drv, whose
queues are CUPS queues behind no Standard TCP/IP port: there every printer is
"tcp-degil" and nothing is asked; the Windows path to a TCP port's address is
unit-tested on the fake spooler."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import YaziciliAjanTesti, istek

IZINLI = {"Origin": "http://localhost:3001"}
YABANCI = {"Origin": "https://kotu.example"}
ZEBRA = "Zebra_Durum"
OFIS = "Ofis_Satir"
ZEBRA_PORTU = 9101
OFIS_PORTU = 9102
ARAC = os.path.join(os.environ.get("TVR_KOK", ""), "tools", "sanal-yazici", "sanal-yazici.mjs")


def cups(*komut):
    subprocess.run(komut, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class DugumYazicisi:
    """One tools/sanal-yazici process on `port`, its jobs in a folder of its own."""

    def __init__(self, port, durum):
        self.port = port
        self.klasor = tempfile.mkdtemp(prefix="sanal-yazici-")
        self.kayit = open(os.path.join(self.klasor, "..", os.path.basename(self.klasor) + ".log"), "wb")
        self.simdiki = durum
        self.surec = subprocess.Popen(["node", ARAC, self.klasor, str(port), "--durum", durum],
                                      stdout=self.kayit, stderr=subprocess.STDOUT)
        if not destek.bekle_ki(lambda: destek.port_acik_mi(port), 20):
            self.kapat()
            raise RuntimeError("the virtual printer did not start on %d" % port)

    def durum(self, durum):
        """Switches the printer through its control file; its log says when."""
        if durum == self.simdiki:
            return
        once = self.log().count("durum: " + durum)
        with open(os.path.join(self.klasor, "durum"), "w") as f:
            f.write(durum + "\n")
        if not destek.bekle_ki(lambda: self.log().count("durum: " + durum) > once, 10):
            raise RuntimeError("the virtual printer did not switch to " + durum)
        self.simdiki = durum

    def bosalt(self):
        for a in os.listdir(self.klasor):
            if a.startswith("is-"):
                os.remove(os.path.join(self.klasor, a))

    def log(self):
        with open(self.kayit.name, errors="replace") as f:
            return f.read()

    def isler(self):
        adlar = sorted((a for a in os.listdir(self.klasor) if a.startswith("is-") and a.endswith(".zpl")),
                       key=lambda a: int(a[3:-4]))
        icerik = []
        for a in adlar:
            with open(os.path.join(self.klasor, a), "rb") as f:
                icerik.append(f.read())
        return icerik

    def bekle(self, adet, sure=30):
        destek.bekle_ki(lambda: len(self.isler()) >= adet, sure)
        return self.isler()

    def kapat(self):
        self.surec.terminate()
        self.surec.wait(10)
        self.kayit.close()
        os.remove(self.kayit.name)
        shutil.rmtree(self.klasor, ignore_errors=True)


def yazicidan(ad, yol_eki=""):
    y = istek("GET", "/yazicilar/" + ad + yol_eki, basliklar=IZINLI)
    assert y.durum == 200, (y.durum, y.govde)
    return y.json()


def soz(durum, nedenler, bekleyen=0):
    s = {"soruldu": True, "durum": durum, "nedenler": nedenler}
    if bekleyen is not None:
        s["bekleyen_etiket"] = bekleyen
    return s


CEVAP_YOK = {"soruldu": True, "durum": "bilinmiyor", "nedenler": ["cevap-yok"]}


@unittest.skipUnless(shutil.which("node") and os.path.exists(ARAC), "no node or tools/sanal-yazici")
class YaziciSozu(YaziciliAjanTesti):
    @classmethod
    def setUpClass(cls):
        cls.zebra = DugumYazicisi(ZEBRA_PORTU, "hazir")
        cls.ofis = DugumYazicisi(OFIS_PORTU, "satir-modu")
        for ad, port in ((ZEBRA, ZEBRA_PORTU), (OFIS, OFIS_PORTU)):
            cups("lpadmin", "-p", ad, "-E", "-v", "socket://127.0.0.1:%d" % port, "-m", "raw",
                 "-o", "printer-is-shared=false")

    @classmethod
    def tearDownClass(cls):
        # The printers end even when CUPS refuses to drop their queues.
        try:
            for ad in (ZEBRA, OFIS):
                cups("lpadmin", "-x", ad)
        finally:
            cls.zebra.kapat()
            cls.ofis.kapat()

    def setUp(self):
        super().setUp()
        self.addCleanup(self.ofis.bosalt)
        self.addCleanup(self.zebra.bosalt)
        self.addCleanup(self.zebra.durum, "hazir")

    def yazdir(self, yazici, zpl):
        y = istek("POST", "/yazdir", json.dumps({"yazici": yazici, "zpl": zpl}), basliklar=IZINLI)
        self.assertEqual(y.durum, 200, y.govde)
        return y.json()["is"]

    def is_durumu(self, no, sor=True):
        y = istek("GET", "/isler/%d%s" % (no, "?yaziciya-sor=1" if sor else ""), basliklar=IZINLI)
        self.assertEqual(y.durum, 200, y.govde)
        return y.json()

    def gonderildi_bekle(self, no):
        """The job as CUPS sees it, once CUPS has sent it."""
        son = time.monotonic() + 30
        while True:
            d = self.is_durumu(no, sor=False)
            if d["durum"] == "gonderildi" or time.monotonic() > son:
                return d
            time.sleep(0.1)

    def ofis_hic_sorulmadi(self):
        for b in self.ofis.isler():
            self.assertNotIn(b"~H", b)

    @unittest.skipIf(destek.WINDOWS, "Wine's queues name no TCP port")
    def test_each_state_gives_its_words(self):
        durumlar = [
            ("hazir", soz("hazir", [])),
            ("kagit-bitti", soz("hata", ["kagit-bitti"])),
            ("kapak-acik", soz("hata", ["kapak-acik"])),
            ("serit-bitti", soz("hata", ["serit-bitti"])),
            ("duraklatildi", soz("duraklatildi", ["duraklatildi"])),
        ]
        for durum, beklenen in durumlar:
            self.zebra.durum(durum)
            j = yazicidan(ZEBRA)
            self.assertEqual(j["yazicidan"], beklenen, durum)
            # The entry as in "/yazicilar": CUPS itself knows nothing of it.
            self.assertEqual([j["ad"], j["durum"], j["nedenler"]], [ZEBRA, "hazir", []])
        # The path is percent-decoded.
        self.assertEqual(yazicidan("Zebra%5FDurum")["ad"], ZEBRA)
        self.assertEqual(self.zebra.isler(), [])
        # Logged once per change of what the printer says, not per query.
        yazicidan(ZEBRA)
        satirlar = [s for s in destek.log_mesajlari(self.a.log()) if s.startswith("yazici %s diyor" % ZEBRA)]
        self.assertEqual(satirlar, ["yazici Zebra_Durum diyor: hazir",
                                    "yazici Zebra_Durum diyor: hata (kagit-bitti)",
                                    "yazici Zebra_Durum diyor: hata (kapak-acik)",
                                    "yazici Zebra_Durum diyor: hata (serit-bitti)",
                                    "yazici Zebra_Durum diyor: duraklatildi (duraklatildi)"])

    @unittest.skipIf(destek.WINDOWS, "Wine's queues name no TCP port")
    def test_a_job_sent_to_a_printer_that_holds_it_is_hata(self):
        for durum, beklenen in (("kagit-bitti", "hata"), ("kapak-acik", "hata"),
                                ("serit-bitti", "hata"), ("duraklatildi", "duraklatildi")):
            self.zebra.durum(durum)
            zpl = "^XA^FD%s^FS^XZ" % durum
            no = self.yazdir(ZEBRA, zpl)
            # CUPS handed every byte over: sent, as far as the spooler knows.
            self.assertEqual(self.gonderildi_bekle(no)["durum"], "gonderildi", durum)
            d = self.is_durumu(no)
            self.assertEqual((d["durum"], d["nedenler"]), ("hata", [durum]), d)
            self.assertEqual(d["yazicidan"], soz(beklenen, [durum], 1), durum)
            self.assertEqual(self.zebra.isler(), [], durum)
            # Seen to: the label comes out, and the job is sent.
            self.zebra.durum("hazir")
            self.assertEqual(self.zebra.bekle(1)[-1:], [zpl.encode()])
            d = self.is_durumu(no)
            self.assertEqual(d["durum"], "gonderildi", d)
            self.assertEqual(d["yazicidan"], soz("hazir", []))
            self.zebra.bosalt()

    @unittest.skipIf(destek.WINDOWS, "Wine's queues name no TCP port")
    def test_a_busy_or_silent_printer_is_cevap_yok_and_the_front_answers_meanwhile(self):
        # A long job being received: the printer serves one connection at a time.
        is_baglantisi = socket.create_connection(("127.0.0.1", ZEBRA_PORTU))
        self.soketler.append(is_baglantisi)
        is_baglantisi.sendall(b"^XA^FDuzun is")
        sonuc = {}

        def sor():
            bas = time.monotonic()
            sonuc["j"] = yazicidan(ZEBRA)
            sonuc["sure"] = time.monotonic() - bas

        t = threading.Thread(target=sor)
        t.start()
        time.sleep(0.3)
        # While the printer's handler waits, the front answers at once.
        on = istek("OPTIONS", "/yazicilar/" + ZEBRA, basliklar=IZINLI)
        yok = istek("GET", "/yazicilar/Yok_Boyle", basliklar=IZINLI)
        self.assertTrue(t.is_alive(), "the query was answered while the printer was busy")
        self.assertEqual(on.durum, 204)
        self.assertEqual((yok.durum, yok.json()), (404, {"hata": "yazici bulunamadi"}))
        t.join(30)
        self.assertEqual(sonuc["j"]["yazicidan"], CEVAP_YOK)
        self.assertLess(sonuc["sure"], 5)
        is_baglantisi.sendall(b"^FS^XZ")
        is_baglantisi.close()
        self.assertEqual(self.zebra.bekle(1), [b"^XA^FDuzun is^FS^XZ"])

        # Reads the query and never answers.
        self.zebra.durum("sessiz")
        bas = time.monotonic()
        self.assertEqual(yazicidan(ZEBRA)["yazicidan"], CEVAP_YOK)
        self.assertLess(time.monotonic() - bas, 5)

    def test_an_office_printer_is_never_sent_a_status_command(self):
        # Its name and its driver's (CUPS' "Local Raw Printer", Wine's own
        # driver) are no Zebra's: its port is never even looked up.
        beklenen = {"soruldu": False, "durum": "bilinmiyor", "nedenler": [],
                    "neden_sorulmadi": "dil-bilinmiyor"}
        self.assertEqual(yazicidan(OFIS)["yazicidan"], beklenen)
        zpl = "^XA^FDofis^FS^XZ"
        no = self.yazdir(OFIS, zpl)
        self.assertEqual(self.ofis.bekle(1), [zpl.encode()])
        d = self.is_durumu(no)
        self.assertEqual(d["yazicidan"], beklenen)
        self.assertIn(d["durum"], {"gonderildi", "gonderiliyor", "kuyrukta"})
        time.sleep(0.5)
        self.assertEqual(self.ofis.isler(), [zpl.encode()])
        self.ofis_hic_sorulmadi()

    @unittest.skipUnless(destek.WINDOWS, "the Linux agent reads the TCP port from CUPS")
    def test_under_wine_the_queues_name_no_tcp_port(self):
        # A status command reaching the printer would be printed as a label.
        self.zebra.durum("satir-modu")
        j = yazicidan(ZEBRA)
        self.assertEqual(j["yazicidan"], {"soruldu": False, "durum": "bilinmiyor", "nedenler": [],
                                          "neden_sorulmadi": "tcp-degil"})
        d = self.is_durumu(self.yazdir(ZEBRA, "^XA^FDwine^FS^XZ"))
        self.assertEqual(d["yazicidan"]["neden_sorulmadi"], "tcp-degil")
        self.assertEqual(self.zebra.bekle(1), [b"^XA^FDwine^FS^XZ"])
        time.sleep(2.5)  # past the exchange's limit, had there been one
        self.assertEqual(self.zebra.isler(), [b"^XA^FDwine^FS^XZ"])

    def test_unknown_printers_and_senders(self):
        for yol in ("/yazicilar/Yok_Boyle", "/yazicilar/", "/yazicilar/zebra_durum"):
            y = istek("GET", yol, basliklar=IZINLI)
            self.assertEqual((y.durum, y.json()), (404, {"hata": "yazici bulunamadi"}), yol)
        for yol in ("/yazicilar/" + ZEBRA, "/isler/1?yaziciya-sor=1"):
            self.assertEqual(istek("GET", yol, basliklar=YABANCI).durum, 403, yol)
            self.assertEqual(istek("GET", yol, basliklar={"Sec-Fetch-Site": "cross-site"}).durum, 403, yol)
            self.assertEqual(istek("OPTIONS", yol, basliklar=IZINLI).durum, 204, yol)


if __name__ == "__main__":
    unittest.main()
