"""Did it print? The state of the agent's own jobs ("/isler/<n>"), their
cancelling (DELETE) and their deadline ("son_sure"), the printers with their
state ("/yazicilar") and a retried print that prints once (Idempotency-Key),
against the real agent, through the private CUPS and the virtual label
printer.

The Linux agent asks CUPS, which keeps every job until it is finished and
says why one waits. The .exe under Wine asks Wine's winspool.drv, which
hands each job to CUPS at EndDocPrinter and then no longer knows it (as a
RAW job leaves the Windows queue once its bytes went to the port), and
shows every printer as ready: there the job's number, the replies' shape
and the keys are checked, not CUPS' pauses, and a held job can be neither
cancelled nor expire: it has gone out."""
import json
import os
import pwd
import re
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
KUYRUK = "Depo_Etiket"
DURUMLAR = {"kuyrukta", "gonderiliyor", "bekletiliyor", "hata", "gonderildi", "iptal", "bilinmiyor"}


def cups(*komut):
    subprocess.run(komut, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def yazdir(zpl, yazici=KUYRUK, anahtar=None, yol="/yazdir", **ek):
    basliklar = dict(IZINLI)
    if anahtar is not None:
        basliklar["Idempotency-Key"] = anahtar
    return istek("POST", yol, json.dumps(dict({"yazici": yazici, "zpl": zpl}, **ek)), basliklar=basliklar)


def iptal_et(no, basliklar=IZINLI):
    return istek("DELETE", "/isler/%d" % no, basliklar=basliklar)


def bekleyen_isler():
    """CUPS' unfinished jobs of the queue, as `lpstat -o` lists them."""
    return subprocess.run(["lpstat", "-o", KUYRUK], capture_output=True, text=True, check=True).stdout


def cups_kuyrugu():
    """The queue as `lpq` lists it: rank, owner, job, file name, size."""
    return subprocess.run(["lpq", "-P", KUYRUK], capture_output=True, text=True, check=True).stdout


def is_durumu(no, basliklar=IZINLI):
    return istek("GET", "/isler/%d" % no, basliklar=basliklar)


def durum_bekle(no, istenen, sure=30):
    """Asks for the job until its state is one of `istenen`; the last reply."""
    son = time.monotonic() + sure
    while True:
        y = is_durumu(no)
        if y.durum != 200 or y.json()["durum"] in istenen or time.monotonic() > son:
            return y
        time.sleep(0.1)


def yazici_durumu(ad):
    y = istek("GET", "/yazicilar", basliklar=IZINLI)
    assert y.durum == 200, y.govde
    return next(p for p in y.json()["yazicilar"] if p["ad"] == ad)


class IsDurumu(YaziciliAjanTesti):
    def setUp(self):
        super().setUp()
        # Whatever a test does to the queue, the next one finds it as it was.
        self.addCleanup(cups, "cancel", "-a", KUYRUK)
        self.addCleanup(cups, "cupsenable", KUYRUK)
        self.addCleanup(cups, "lpadmin", "-p", KUYRUK, "-v", self.aygit())

    def aygit(self):
        r = subprocess.run(["lpstat", "-v", KUYRUK], capture_output=True, text=True, check=True)
        return r.stdout.split(": ", 1)[1].strip()

    def test_a_paused_queue_holds_the_job_then_it_is_sent_byte_for_byte(self):
        cups("cupsdisable", KUYRUK)
        zpl = "^XA^FDduraklatilmis kuyruk ç^FS^XZ"
        y = yazdir(zpl)
        self.assertEqual(y.durum, 200, y.govde)
        no = y.json()["is"]
        self.assertGreater(no, 0)
        d = is_durumu(no)
        self.assertEqual(d.durum, 200, d.govde)
        self.assertEqual(list(json.loads(d.govde, object_pairs_hook=lambda p: [k for k, _ in p])),
                         ["durum", "is", "nedenler", "yazici"])
        self.assertEqual(d.json()["is"], no)
        self.assertEqual(d.json()["yazici"], KUYRUK)
        if not destek.WINDOWS:
            self.assertEqual(d.json()["durum"], "bekletiliyor")
            self.assertEqual(d.json()["nedenler"], ["duraklatildi"])
            p = yazici_durumu(KUYRUK)
            self.assertEqual(p["durum"], "duraklatildi")
            self.assertEqual(p["nedenler"], ["duraklatildi"])
            self.assertEqual(p["isler"], 1)
            self.assertEqual(self.yazici.isler(), [])
            # CUPS keeps the job under the agent's user and the document's name.
            satir = next((s.split() for s in cups_kuyrugu().splitlines()[1:]
                          if s.split()[2:3] == [str(no)]), None)
            self.assertIsNotNone(satir, cups_kuyrugu())
            self.assertEqual(satir[1], pwd.getpwuid(os.getuid()).pw_name)
            self.assertEqual(satir[3:5], ["Tavrinel", "etiket"])
        cups("cupsenable", KUYRUK)
        son = durum_bekle(no, {"gonderildi"})
        self.assertEqual(son.json()["durum"], "gonderildi", son.govde)
        self.assertEqual(son.json()["nedenler"], [])
        self.assertEqual(self.yazici.bekle(1), [zpl.encode()])

    @unittest.skipIf(destek.WINDOWS, "Wine's spooler no longer knows a job it handed to CUPS")
    def test_an_unreachable_printer_keeps_the_job_until_it_is_back(self):
        aygit = self.aygit()
        # Nothing listens on the port: the printer is off.
        cups("lpadmin", "-p", KUYRUK, "-v", "socket://127.0.0.1:9")
        zpl = "^XA^FDkapali yazici^FS^XZ"
        no = yazdir(zpl).json()["is"]
        d = durum_bekle(no, {"gonderiliyor", "hata"})
        # CUPS 2.4's socket backend reports an unreachable printer only in
        # words (printer-state-message), with no reason keyword to name.
        self.assertIn(d.json()["durum"], {"gonderiliyor", "hata"}, d.govde)
        time.sleep(1)
        self.assertIn(is_durumu(no).json()["durum"], {"gonderiliyor", "hata"})
        self.assertEqual(self.yazici.isler(), [])
        # Back: the queue is restarted, as a person would after fixing it.
        cups("lpadmin", "-p", KUYRUK, "-v", aygit)
        cups("cupsdisable", KUYRUK)
        cups("cupsenable", KUYRUK)
        son = durum_bekle(no, {"gonderildi"})
        self.assertEqual(son.json()["durum"], "gonderildi", son.govde)
        self.assertEqual(self.yazici.bekle(1), [zpl.encode()])

    @unittest.skipIf(destek.WINDOWS, "Wine's job numbers are its own, not CUPS' ones")
    def test_a_cancelled_job_is_iptal(self):
        cups("cupsdisable", KUYRUK)
        no = yazdir("^XA^FDiptal^FS^XZ").json()["is"]
        cups("cancel", "%s-%d" % (KUYRUK, no))
        d = durum_bekle(no, {"iptal"})
        self.assertEqual(d.json()["durum"], "iptal", d.govde)
        self.assertEqual(d.json()["nedenler"], [])

    def sonraki_tek_basilan(self):
        """After the queue is back, the next label arrives, alone: a job
        before it in the queue would have arrived first."""
        sonraki = "^XA^FDsonraki^FS^XZ"
        self.assertEqual(yazdir(sonraki).durum, 200)
        self.assertEqual(self.yazici.bekle(1), [sonraki.encode()])
        time.sleep(0.5)
        self.assertEqual(self.yazici.bekle(1), [sonraki.encode()])

    def test_a_held_job_whose_time_runs_out_is_cancelled_and_never_printed(self):
        cups("cupsdisable", KUYRUK)
        baslangic = time.monotonic()
        y = yazdir("^XA^FDsuresi dolacak^FS^XZ", son_sure=2)
        self.assertEqual(y.durum, 200, y.govde)
        no = y.json()["is"]
        if destek.WINDOWS:
            # Wine's spooler, like Windows once a RAW job's bytes went to
            # the port, no longer knows the job: it went out, and stays so.
            d = durum_bekle(no, {"gonderildi"})
            self.assertEqual(d.json()["durum"], "gonderildi", d.govde)
            time.sleep(3)
            self.assertEqual(durum_bekle(no, {"gonderildi"}).json()["durum"], "gonderildi")
            self.assertEqual(iptal_et(no).durum, 409)
            return
        self.assertEqual(is_durumu(no).json()["durum"], "bekletiliyor")
        d = durum_bekle(no, {"iptal"}, sure=15)
        self.assertGreaterEqual(time.monotonic() - baslangic, 2)
        self.assertEqual(d.json(), {"durum": "iptal", "is": no, "nedenler": ["sure-doldu"], "yazici": KUYRUK})
        self.assertIn("son sure doldu: is %d (%s) iptal edildi" % (no, KUYRUK), self.a.log())
        self.assertEqual(bekleyen_isler(), "")
        cups("cupsenable", KUYRUK)
        self.sonraki_tek_basilan()
        self.assertEqual(is_durumu(no).json()["durum"], "iptal")

    def test_delete_cancels_a_held_job_and_not_a_sent_one(self):
        cups("cupsdisable", KUYRUK)
        no = yazdir("^XA^FDiptal edilecek^FS^XZ").json()["is"]
        y = iptal_et(no)
        if destek.WINDOWS:
            # Gone from Wine's queue at once: sent, as far as Windows can tell.
            self.assertEqual((y.durum, y.json()), (409, {"hata": "is zaten gonderildi"}))
        else:
            self.assertEqual(y.durum, 200, y.govde)
            self.assertEqual(list(json.loads(y.govde, object_pairs_hook=lambda p: [k for k, _ in p])),
                             ["durum", "is", "nedenler", "yazici"])
            self.assertEqual(y.json(), {"durum": "iptal", "is": no, "nedenler": [], "yazici": KUYRUK})
            self.assertEqual(bekleyen_isler(), "")
            self.assertEqual(iptal_et(no).govde, y.govde)
            self.assertEqual(is_durumu(no).govde, y.govde)
            cups("cupsenable", KUYRUK)
            self.sonraki_tek_basilan()
            self.yazici.bosalt()
        cups("cupsenable", KUYRUK)
        gonderilen = yazdir("^XA^FDgonderildi^FS^XZ").json()["is"]
        self.assertEqual(durum_bekle(gonderilen, {"gonderildi"}).json()["durum"], "gonderildi")
        y = iptal_et(gonderilen)
        self.assertEqual((y.durum, y.json()), (409, {"hata": "is zaten gonderildi"}))
        self.assertEqual(y.baslik("Access-Control-Allow-Origin"), IZINLI["Origin"])

    def test_a_deadline_out_of_range_or_of_another_type_prints_nothing(self):
        for yol in ("/yazdir", "/test"):
            for deger in ("2", 0, 0.5, 86401, -3, True, [2]):
                y = yazdir("^XA^FDyok^FS^XZ", yol=yol, son_sure=deger)
                self.assertEqual(y.durum, 400, (yol, deger, y.govde))
                self.assertIn("son_sure", y.json()["hata"])
        time.sleep(0.5)
        self.assertEqual(self.yazici.isler(), [])

    def test_only_our_own_jobs_and_allowed_senders(self):
        no = yazdir("^XA^FDbizim^FS^XZ").json()["is"]
        self.assertEqual(self.yazici.bekle(1)[0], b"^XA^FDbizim^FS^XZ")
        # A job this agent did not start, and paths that name no job.
        subprocess.run(["lp", "-d", KUYRUK, "-o", "raw"], input=b"^XA^FDbaskasi^XZ", check=True,
                       stdout=subprocess.DEVNULL)
        for yol in ("/isler/%d" % (no + 1), "/isler/0%d" % no, "/isler/-1", "/isler/%dx" % no,
                    "/isler/99999999999"):
            for yontem in ("GET", "DELETE"):
                y = istek(yontem, yol, basliklar=IZINLI)
                self.assertEqual((y.durum, y.json()), (404, {"hata": "is bulunamadi"}), (yontem, yol))
        for yontem, yol in (("GET", "/isler/%d" % no), ("DELETE", "/isler/%d" % no), ("GET", "/yazicilar")):
            self.assertEqual(istek(yontem, yol, basliklar=YABANCI).durum, 403, yol)
            self.assertEqual(istek(yontem, yol, basliklar={"Sec-Fetch-Site": "cross-site"}).durum, 403, yol)
            on = istek("OPTIONS", yol, basliklar=IZINLI)
            self.assertEqual(on.durum, 204, yol)
            self.assertEqual(on.baslik("Access-Control-Allow-Headers"), "content-type, idempotency-key")
            self.assertEqual(on.baslik("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE")
        # The refused DELETE cancelled nothing: the job is as it was.
        self.assertEqual(durum_bekle(no, {"gonderildi"}).json()["durum"], "gonderildi")

    def test_printers_with_their_state_and_the_chosen_one(self):
        y = istek("GET", "/yazicilar", basliklar=IZINLI)
        self.assertEqual(y.durum, 200)
        liste = y.json()["yazicilar"]
        self.assertEqual(sorted(p["ad"] for p in liste), ["Depo_Etiket", "Ofis_Lazer", "ZDesigner_GK420t"])
        self.assertEqual([p["ad"] for p in liste if p["secilen"]], ["ZDesigner_GK420t"])
        for p in liste:
            self.assertEqual(sorted(p), ["ad", "durum", "isler", "nedenler", "secilen"])
            self.assertIn(p["durum"], {"hazir", "mesgul"})
            self.assertEqual(p["nedenler"], [])


class TekrarAnahtari(YaziciliAjanTesti):
    def test_the_same_key_prints_once_and_replies_the_same(self):
        zpl = "^XA^FDbir kez^FS^XZ"
        ilk = yazdir(zpl, anahtar="9b1d7c1e-2f43-4a8e-9d7a-5f0c3b6e1a22")
        self.assertEqual(ilk.durum, 200, ilk.govde)
        ikinci = yazdir(zpl, anahtar="9b1d7c1e-2f43-4a8e-9d7a-5f0c3b6e1a22")
        self.assertEqual(ikinci.durum, 200)
        self.assertEqual(ikinci.govde, ilk.govde)
        baska = yazdir("^XA^FDbaska^FS^XZ", anahtar="9b1d7c1e-2f43-4a8e-9d7a-5f0c3b6e1a22")
        self.assertEqual((baska.durum, baska.json()),
                         (422, {"hata": "Idempotency-Key baska bir istekle kullanildi"}))
        gecersiz = yazdir(zpl, anahtar="bosluklu anahtar")
        self.assertEqual((gecersiz.durum, gecersiz.json()), (400, {"hata": "Idempotency-Key gecersiz"}))
        self.assertEqual(self.yazici.bekle(1), [zpl.encode()])
        time.sleep(1)
        self.assertEqual(len(self.yazici.isler()), 1)
        satirlar = [s for s in self.a.log().splitlines() if " -> %s " % KUYRUK in s]
        self.assertEqual(len(satirlar), 2, satirlar)
        self.assertTrue(satirlar[0].endswith("hata=<nil>"), satirlar[0])
        self.assertTrue(satirlar[1].endswith("hata=tekrar"), satirlar[1])


class AyniAnahtarAyniAnda(destek.AjanTesti):
    """Two prints with one key at once: the agent over the fake spooler
    holds the first inside WritePrinter until the second has its answer."""

    def test_the_second_while_the_first_is_at_the_spooler_is_409(self):
        sahte = destek.sahte_ajan()
        if not os.path.exists(sahte):
            self.skipTest("no agent over the fake spooler at " + sahte)
        a = self.ajan(exe=sahte)
        serbest, isler = destek.yazmada_beklet(a)
        a.baslat()
        yanitlar = []
        bitti = threading.Condition()

        def gonder():
            y = yazdir("^XA^XZ", yazici="ZDesigner GK420t", anahtar="k1")
            with bitti:
                yanitlar.append(y)
                bitti.notify_all()

        # Whichever takes the key first is held at the spooler; the other
        # is answered at once.
        isciler = [threading.Thread(target=gonder) for _ in range(2)]
        try:
            for t in isciler:
                t.start()
            with bitti:
                bitti.wait_for(lambda: yanitlar, timeout=60)
            self.assertEqual(len(yanitlar), 1)
            self.assertEqual((yanitlar[0].durum, yanitlar[0].json()),
                             (409, {"hata": "ayni Idempotency-Key ile istek suruyor"}))
        finally:
            open(serbest, "w").close()
            for t in isciler:
                t.join(60)
        self.assertEqual(len(yanitlar), 2)
        self.assertEqual(yanitlar[1].durum, 200, yanitlar[1].govde)
        # Once it is done, the key gives its reply again.
        self.assertEqual(yazdir("^XA^XZ", yazici="ZDesigner GK420t", anahtar="k1").govde, yanitlar[1].govde)
        son = time.monotonic() + 10
        while not os.listdir(isler) and time.monotonic() < son:
            time.sleep(0.05)
        self.assertEqual(os.listdir(isler), ["is-1.bin"])


class SpoolerBaytlariAldiktanSonra(destek.AjanTesti):
    """The agent over the fake spooler, whose first EndDocPrinter fails
    after the spooler took every byte: the label may still print, so the
    500 names the job and its key is kept with it."""

    def test_the_500_names_the_job_and_a_retry_with_its_key_prints_nothing(self):
        sahte = destek.sahte_ajan()
        if not os.path.exists(sahte):
            self.skipTest("no agent over the fake spooler at " + sahte)
        a = self.ajan(exe=sahte)
        isler = os.path.join(a.klasor, "isler")
        os.mkdir(isler)
        a.ortam.update({"TVR_SAHTE_ISLER": isler, "TVR_SAHTE_HATA": "EndDocPrinter:31"})
        a.baslat()
        zpl, yazici = "^XA^FDbelirsiz^FS^XZ", "ZDesigner GK420t"
        ilk = yazdir(zpl, yazici=yazici, anahtar="b1")
        self.assertEqual(ilk.durum, 500, ilk.govde)
        govde = ilk.json()
        self.assertEqual(list(json.loads(ilk.govde, object_pairs_hook=lambda p: [k for k, _ in p])),
                         ["hata", "is"])
        self.assertRegex(govde["hata"], r"^EndDocPrinter başarısız \(.+\)$")
        self.assertGreater(govde["is"], 0)
        tekrar = yazdir(zpl, yazici=yazici, anahtar="b1")
        self.assertEqual((tekrar.durum, tekrar.govde), (500, ilk.govde))
        # The job is one of the agent's own, to follow.
        d = is_durumu(govde["is"])
        self.assertEqual(d.durum, 200, d.govde)
        self.assertEqual(d.json()["is"], govde["is"])
        # The retry made no job; another key does.
        self.assertEqual(os.listdir(isler), [])
        self.assertEqual(yazdir(zpl, yazici=yazici, anahtar="b2").durum, 200)
        self.assertTrue(destek.bekle_ki(lambda: os.listdir(isler) == ["is-1.bin"], 10), os.listdir(isler))
        mesajlar = [m for m in destek.log_mesajlari(a.log()) if m.startswith("/yazdir ")]
        self.assertEqual([m.rsplit(" hata=", 1)[1] for m in mesajlar],
                         [govde["hata"], "tekrar", "<nil>"])


class KesenVekil:
    """A stand-in for cupsd on a unix socket of its own that passes every
    byte between its clients and the real server, except around the first
    Send-Document it sees: in mode "belge" that request never reaches cupsd
    (the job is left without its document), in mode "cevap" cupsd gets it
    whole and its answer is withheld, and mode "gitti" is "belge" with the
    stand-in gone for good from then on. Each way the client's connection
    is closed where the answer would have come."""

    # The end of a request's header, an optional chunk size, then an IPP
    # request whose operation is Send-Document (0x0006).
    BELGE_GONDER = re.compile(rb"\r\n\r\n(?:[0-9a-fA-F]+\r\n)?[\x01\x02][\x00-\x02]\x00\x06", re.S)

    def __init__(self, gercek, kip):
        self.gercek = gercek
        self.kip = kip
        self.klasor = tempfile.mkdtemp(prefix="tvr-vekil-")
        self.yol = os.path.join(self.klasor, "cups.sock")
        self.kesilen = 0
        self.kilit = threading.Lock()
        self.dinleyici = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.dinleyici.bind(self.yol)
        self.dinleyici.listen(16)
        threading.Thread(target=self._kabul, daemon=True).start()

    def kapan(self):
        """No new connection gets through any more."""
        try:
            os.unlink(self.yol)
            self.dinleyici.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self.dinleyici.close()

    def durdur(self):
        self.kapan()
        shutil.rmtree(self.klasor, ignore_errors=True)

    def _kabul(self):
        while True:
            try:
                istemci, _ = self.dinleyici.accept()
            except OSError:
                return
            threading.Thread(target=self._aktar, args=(istemci,), daemon=True).start()

    def _ilk_mi(self):
        with self.kilit:
            self.kesilen += 1
            return self.kesilen == 1

    def _aktar(self, istemci):
        sunucu = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        sunucu.connect(self.gercek)
        belgede = threading.Event()

        def kapat():
            for s in (istemci, sunucu):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

        def sunucudan():
            while True:
                try:
                    veri = sunucu.recv(65536)
                except OSError:
                    break
                if not veri:
                    break
                if belgede.is_set():
                    # "100 Continue" goes through; the answer itself does not.
                    if veri.startswith(b"HTTP/1.1 100"):
                        son = veri.index(b"\r\n\r\n") + 4
                        istemci.sendall(veri[:son])
                        veri = veri[son:]
                        if not veri:
                            continue
                    kapat()
                    break
                try:
                    istemci.sendall(veri)
                except OSError:
                    break
            kapat()

        threading.Thread(target=sunucudan, daemon=True).start()
        gecmis = b""
        while True:
            try:
                veri = istemci.recv(65536)
            except OSError:
                break
            if not veri:
                break
            gecmis += veri
            if not belgede.is_set() and self.BELGE_GONDER.search(gecmis) and self._ilk_mi():
                belgede.set()
                if self.kip in ("belge", "gitti"):
                    # Take the document in, to its last chunk, and give cupsd none of it.
                    son = time.monotonic() + 10
                    while not gecmis.endswith(b"0\r\n\r\n") and time.monotonic() < son:
                        try:
                            parca = istemci.recv(65536)
                        except OSError:
                            break
                        if not parca:
                            break
                        gecmis += parca
                    if self.kip == "gitti":
                        self.kapan()
                    break
            try:
                sunucu.sendall(veri)
            except OSError:
                break
        kapat()
        sunucu.close()
        istemci.close()


def biten_isler():
    """The numbers of the finished jobs (sent, cancelled) CUPS has for the queue."""
    r = subprocess.run(["lpstat", "-W", "completed", "-o", KUYRUK], capture_output=True, text=True)
    return {int(satir.split()[0].rsplit("-", 1)[1]) for satir in r.stdout.splitlines() if satir.strip()}


def bekleyen_isler():
    r = subprocess.run(["lpstat", "-W", "not-completed", "-o", KUYRUK], capture_output=True, text=True)
    return r.stdout.strip()


@unittest.skipIf(destek.WINDOWS, "Wine's spooler talks to CUPS itself")
class CupsBaglantisiKoparsa(destek.AjanTesti):
    """The connection to cupsd closes in the print's Send-Document, where
    its answer would come: the agent asks CUPS what it got."""

    def setUp(self):
        super().setUp()
        self.yazici = destek.SanalYazici()
        if not self.yazici.klasor or not os.environ.get("CUPS_SERVER"):
            self.skipTest("no private CUPS (CUPS_SERVER, TVR_SANAL_YAZICI_ISLERI)")
        self.yazici.bosalt()
        self.addCleanup(cups, "cancel", "-a", KUYRUK)

    def vekille(self, kip):
        vekil = KesenVekil(os.environ["CUPS_SERVER"], kip)
        self.addCleanup(vekil.durdur)
        self.ajan(ortam={"CUPS_SERVER": vekil.yol}).baslat()
        return vekil

    def test_a_document_cupsd_never_got_is_a_failure_its_job_cancelled_and_the_retry_prints_once(self):
        vekil = self.vekille("belge")
        zpl = "^XA^FDbelge kayboldu^FS^XZ"
        once = biten_isler()
        y = yazdir(zpl, anahtar="belge-1")
        self.assertEqual((y.durum, y.json()), (500, {
            "hata": "EndDocPrinter başarısız (The print server did not confirm the document; "
                    "the job was cancelled.)"}))
        self.assertEqual(vekil.kesilen, 1)
        # The job that holds nothing is cancelled, not left waiting.
        iptal = biten_isler() - once
        self.assertEqual(len(iptal), 1, iptal)
        self.assertEqual(bekleyen_isler(), "")
        time.sleep(1)
        self.assertEqual(self.yazici.isler(), [])
        # Nothing was printed, so the key was not kept: the retry prints, once.
        tekrar = yazdir(zpl, anahtar="belge-1")
        self.assertEqual(tekrar.durum, 200, tekrar.govde)
        self.assertNotIn(tekrar.json()["is"], iptal)
        self.assertEqual(self.yazici.bekle(1), [zpl.encode()])
        self.assertEqual(yazdir(zpl, anahtar="belge-1").govde, tekrar.govde)
        time.sleep(1)
        self.assertEqual(len(self.yazici.isler()), 1)

    def test_a_document_nobody_can_ask_about_is_a_500_naming_its_job_and_its_key_is_kept(self):
        vekil = self.vekille("gitti")
        zpl = "^XA^FDkimse bilmiyor^FS^XZ"
        y = yazdir(zpl, anahtar="gitti-1")
        self.assertEqual(y.durum, 500, y.govde)
        self.assertEqual(vekil.kesilen, 1)
        govde = y.json()
        self.assertEqual(list(json.loads(y.govde, object_pairs_hook=lambda p: [k for k, _ in p])),
                         ["hata", "is"])
        self.assertEqual(govde["hata"],
                         "EndDocPrinter başarısız (The print server (CUPS) is not reachable.)")
        # The job named is the one CUPS made, left there without its document.
        self.assertIn("%s-%d " % (KUYRUK, govde["is"]), bekleyen_isler() + " ")
        # The retry gets the same reply without reaching for the spooler.
        tekrar = yazdir(zpl, anahtar="gitti-1")
        self.assertEqual((tekrar.durum, tekrar.govde), (500, y.govde))
        time.sleep(1)
        self.assertEqual(self.yazici.isler(), [])

    def test_a_document_cupsd_got_whose_answer_was_lost_is_printed_once(self):
        vekil = self.vekille("cevap")
        zpl = "^XA^FDcevap kayboldu^FS^XZ"
        y = yazdir(zpl, anahtar="cevap-1")
        self.assertEqual(y.durum, 200, y.govde)
        self.assertEqual(vekil.kesilen, 1)
        self.assertEqual(self.yazici.bekle(1), [zpl.encode()])
        tekrar = yazdir(zpl, anahtar="cevap-1")
        self.assertEqual(tekrar.govde, y.govde)
        self.assertEqual(durum_bekle(y.json()["is"], {"gonderildi"}).json()["durum"], "gonderildi")
        time.sleep(1)
        self.assertEqual(len(self.yazici.isler()), 1)


if __name__ == "__main__":
    unittest.main()
