"""Process-level tests of the agent's spine: start-up, the single-copy rule,
the HTTP front's own replies, the header timeout and the log file. Run
unchanged against the Linux agent and the .exe under Wine."""
import errno
import os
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
from destek import AjanTesti, istek, ham_istek, Yanit

ORTAK = {
    "access-control-allow-headers": "content-type, idempotency-key",
    "access-control-allow-methods": "POST, GET, OPTIONS, DELETE",
    "access-control-allow-private-network": "true",
    "content-type": "application/json; charset=utf-8",
}
LOG_SATIRI = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")
AFIS = "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110"
MIB = 1048576
# The line of a print to a printer that does not exist.
YAZDIRMA_SATIRI = re.compile(r"^/yazdir  -> (\S+) \(6 bayt\) hata=OpenPrinter.*$")


def kapali_bekle(a, sure=30):
    """Waits for the update task's line of an agent started with updates off,
    so that no line of the agent's own comes after the test's next step."""
    son = time.monotonic() + sure
    while "guncelleme: kapali" not in a.log():
        assert time.monotonic() < son, a.log()
        time.sleep(0.05)


# Where the system cannot tell who calls (Wine names no connection's owner),
# the agent's first request logs that once; the tests of the log's own lines
# here leave it out.
ARAYAN_BELIRSIZ = "arayan belirlenemedi, istekler sunuluyor: "


def log_mesajlari(metin):
    mesajlar = []
    for satir in metin.splitlines():
        m = LOG_SATIRI.match(satir)
        assert m, "malformed log line: %r" % satir
        if not m.group(1).startswith(ARAYAN_BELIRSIZ):
            mesajlar.append(m.group(1))
    return mesajlar


def yazdir(yazici):
    """A print to a printer that does not exist: one line in the log."""
    return istek("POST", "/yazdir", '{"yazici":"%s","zpl":"^XA^XZ"}' % yazici)


def yazici_adi(mesaj):
    m = YAZDIRMA_SATIRI.match(mesaj)
    assert m, "not a print's line: %r" % mesaj
    return m.group(1)


def dosya(yol):
    try:
        with open(yol, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class OzelDisk:
    """A small tmpfs of the test's own, mounted in a private mount namespace
    that a sleeping process holds: nothing of it is seen outside. The test
    reaches it through that process's root (/proc/<pid>/root), and so does
    the wineserver, which opens the files of a program under Wine."""

    def __init__(self, test, boyut):
        self.baglama = tempfile.mkdtemp(prefix="tvr-disk-")
        test.addCleanup(shutil.rmtree, self.baglama, True)
        self.tutucu = subprocess.Popen(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c",
             'mount -t tmpfs -o size=$1 tmpfs "$0" && echo hazir && exec sleep 600',
             self.baglama, str(boyut)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        test.addCleanup(self.kapat)
        satir = self.tutucu.stdout.readline()
        if satir != b"hazir\n":
            test.fail("no private tmpfs: " + self.tutucu.stderr.read().decode(errors="replace"))
        self.yol = "/proc/%d/root%s" % (self.tutucu.pid, self.baglama)

    def icinde(self, yol):
        """The command that runs the program at `yol` (a path under self.yol)
        inside the namespace."""
        return ["nsenter", "-t", str(self.tutucu.pid), "-m", "--", self.baglama + yol[len(self.yol):]]

    def doldur(self, yol):
        """Fills the disk with the file `yol`, to the last byte it takes."""
        with open(yol, "wb", buffering=0) as f:
            for parca in (65536, 4096, 256, 16, 1):
                try:
                    while True:
                        f.write(b"d" * parca)
                except OSError as e:
                    if e.errno != errno.ENOSPC:
                        raise

    def kapat(self):
        self.tutucu.kill()
        self.tutucu.wait(10)
        self.tutucu.stdout.close()
        self.tutucu.stderr.close()


class Omurga(AjanTesti):
    def dolu_logla_baslat(self, boyut):
        """An agent whose log already holds `boyut` bytes of an earlier run
        (one line of x's), started and past its update line; with those
        bytes."""
        a = self.ajan()
        eski = b"x" * (boyut - 1) + b"\n"
        with open(a.log_yolu, "wb") as f:
            f.write(eski)
        a.baslat()
        kapali_bekle(a)
        return a, eski

    def test_preflight_on_every_route_gets_204_and_the_common_headers(self):
        self.ajan().baslat()
        for yol in ("/saglik", "/yazdir", "/test"):
            for kaynak, izinli in (("http://localhost:3001", True), ("http://127.0.0.1:3001", True),
                                   ("http://localhost:3001/", False), ("HTTP://localhost:3001", False),
                                   (None, False)):
                basliklar = {"Origin": kaynak} if kaynak else {}
                y = istek("OPTIONS", yol, basliklar=basliklar)
                self.assertEqual(y.durum, 204, (yol, kaynak))
                self.assertEqual(y.govde, b"")
                for ad, deger in ORTAK.items():
                    self.assertEqual(y.baslik(ad), deger, (yol, ad))
                self.assertEqual(y.baslik("Access-Control-Allow-Origin"), kaynak if izinli else None)

    def test_router_replies_404_and_301_without_the_common_headers(self):
        self.ajan().baslat()
        for yol in ("/yok", "/saglik/", "/saglik/x", "/SAGLIK", "/"):
            y = istek("GET", yol, basliklar={"Origin": "http://localhost:3001"})
            self.assertEqual(y.durum, 404, yol)
            self.assertEqual(y.govde, b"404 page not found\n")
            self.assertEqual(y.baslik("Content-Type"), "text/plain; charset=utf-8")
            self.assertEqual(y.baslik("X-Content-Type-Options"), "nosniff")
            for ad in ORTAK:
                if ad != "content-type":
                    self.assertIsNone(y.baslik(ad), (yol, ad))
        for yol, hedef in (("//saglik", "/saglik"), ("/./saglik?a=1&b", "/saglik?a=1&b"),
                           ("/x/../yazdir?q", "/yazdir?q")):
            y = istek("GET", yol)
            self.assertEqual(y.durum, 301, yol)
            self.assertEqual(y.baslik("Location"), hedef)
            self.assertIsNone(y.baslik("Access-Control-Allow-Methods"))
        # The query is not part of the match, and a percent-encoded path is
        # matched in its decoded form.
        for yol in ("/saglik?x=1", "/%73aglik", "/sagl%69k?x"):
            self.assertEqual(istek("OPTIONS", yol).durum, 204, yol)

    def test_foreign_host_header_is_refused_before_routing(self):
        self.ajan().baslat()
        for host in ("evil.example:9110", "localhost", "127.0.0.1:80"):
            y = istek("GET", "/saglik", host=host, basliklar={"Origin": "http://localhost:3001"})
            self.assertEqual(y.durum, 403, host)
            self.assertIn("hata", y.json())
            self.assertEqual(y.baslik("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE")
            self.assertEqual(istek("GET", "/yok", host=host).durum, 403)
        for host in ("LOCALHOST:9110", "127.0.0.1:9110", None):
            self.assertEqual(istek("OPTIONS", "/saglik", host=host).durum, 204, host)

    def test_banner_and_second_copy_ends_with_9_appending_to_the_same_log(self):
        ilk = self.ajan().baslat()
        ikinci = destek.Ajan(klasor=ilk.klasor)
        ikinci.baslat(hazir_bekle=False)
        self.assertEqual(ikinci.bekle(), 9)
        mesajlar = log_mesajlari(ilk.log())
        self.assertEqual(mesajlar[0], "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110")
        # The first copy's update task writes its own line whenever it gets
        # to it, which may be after the second copy has ended.
        mesajlar = [m for m in mesajlar if not m.startswith("guncelleme: ")]
        self.assertEqual(mesajlar[-1], "ajan zaten calisiyor - bu kopya kapaniyor")
        self.assertEqual(istek("GET", "/saglik").json()["durum"], "ok")  # the first one serves on

    def test_spooler_and_update_libraries_are_loaded_only_when_first_needed(self):
        if destek.WINDOWS:
            self.skipTest("winspool.drv is bound on first use by the .exe's own code; this is the Linux loading")

        def eslenenler(a):
            with open("/proc/%d/maps" % a.surec.pid) as f:
                return {os.path.basename(s.split()[-1]).split(".so")[0] for s in f if ".so" in s}

        a = self.ajan().baslat()
        self.assertEqual(istek("OPTIONS", "/saglik").durum, 204)
        self.assertFalse({"libcups", "libcurl", "libcrypto", "libgnutls"} & eslenenler(a))
        self.assertEqual(istek("GET", "/saglik").json()["durum"], "ok")
        self.assertIn("libcups", eslenenler(a))
        self.assertFalse({"libcurl", "libcrypto"} & eslenenler(a))

    def test_foreign_program_on_the_port_gives_1_and_the_bind_failure(self):
        dinleyici = socket.socket()
        # Only so that TIME_WAIT left by earlier tests does not block this bind.
        dinleyici.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        dinleyici.bind(("127.0.0.1", destek.PORT))
        dinleyici.listen(16)
        # A program that accepts and says something that is not the agent.
        def cevapla():
            for _ in range(4):
                try:
                    b, _ = dinleyici.accept()
                except OSError:
                    return
                b.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"durum\":\"OK\"}")
                b.close()
        t = threading.Thread(target=cevapla, daemon=True)
        t.start()
        try:
            a = self.ajan()
            a.baslat(hazir_bekle=False)
            self.assertEqual(a.bekle(), 1)
            son = log_mesajlari(a.log())[-1]
            self.assertRegex(son, r"^port 9110 acilamadi: .+")
        finally:
            dinleyici.close()

    def test_log_of_exactly_1_mib_is_kept_whole_and_one_byte_more_is_deleted(self):
        for boyut, kalir in ((MIB, True), (MIB + 1, False)):
            a, eski = self.dolu_logla_baslat(boyut)
            self.assertEqual(yazdir("Yok").durum, 500)
            mesajlar = log_mesajlari(a.log())
            if kalir:
                # Kept at start. The banner would have taken it past 1 MiB,
                # so the old MiB moved whole to ajan.log.1, and the agent's
                # lines follow one another in the fresh file.
                self.assertEqual(dosya(a.log_yolu + ".1"), eski)
            else:
                self.assertFalse(os.path.exists(a.log_yolu + ".1"))
            self.assertEqual(mesajlar[:2], [AFIS, "guncelleme: kapali"], boyut)
            self.assertEqual([yazici_adi(m) for m in mesajlar[2:]], ["Yok"], boyut)
            a.temizle()

    def test_log_grown_past_1_mib_by_the_agents_own_lines_moves_to_ajan_log_1(self):
        a, eski = self.dolu_logla_baslat(MIB - 6000)
        adlar = []
        while len(adlar) < 2 or not os.path.exists(a.log_yolu + ".1"):
            self.assertLess(len(adlar), 400, "the log never moved to ajan.log.1")
            adlar.append("Yok%d" % len(adlar))
            self.assertEqual(yazdir(adlar[-1]).durum, 500)
        adlar += ["Son1", "Son2"]
        for ad in adlar[-2:]:
            self.assertEqual(yazdir(ad).durum, 500)
        onceki, simdi = dosya(a.log_yolu + ".1"), dosya(a.log_yolu)
        # The earlier lines are in ajan.log.1, which the line that would
        # have taken it past 1 MiB did not join; the new file starts with
        # the banner; not a line is lost or doubled.
        self.assertLessEqual(len(onceki), MIB)
        self.assertTrue(onceki.startswith(eski))
        oncekiler = log_mesajlari(onceki[len(eski):].decode())
        simdikiler = log_mesajlari(simdi.decode())
        self.assertEqual(oncekiler[:2], [AFIS, "guncelleme: kapali"])
        self.assertEqual(simdikiler[0], AFIS)
        self.assertGreater(len(simdikiler), 1)
        self.assertEqual([yazici_adi(m) for m in oncekiler[2:] + simdikiler[1:]], adlar)

    def test_log_grown_past_1_mib_by_another_writer_moves_at_the_agents_next_line(self):
        a = self.ajan().baslat()
        kapali_bekle(a)
        # Lines of other writers (a second copy, an update's successor) grow
        # the same file; here the test stands in for them.
        with open(a.log_yolu, "ab") as f:
            f.write(b"y" * (MIB - os.path.getsize(a.log_yolu) - 1) + b"\n")
        oncesi = dosya(a.log_yolu)
        self.assertEqual(yazdir("Yok").durum, 500)
        self.assertEqual(dosya(a.log_yolu + ".1"), oncesi)
        mesajlar = log_mesajlari(a.log())
        self.assertEqual(mesajlar[0], AFIS)
        self.assertEqual([yazici_adi(m) for m in mesajlar[1:]], ["Yok"])
        # The agent goes on writing into the same, fresh file.
        self.assertEqual(yazdir("Yok2").durum, 500)
        self.assertEqual([yazici_adi(m) for m in log_mesajlari(a.log())[1:]], ["Yok", "Yok2"])
        self.assertEqual(dosya(a.log_yolu + ".1"), oncesi)

    def test_second_copy_removes_neither_the_running_agents_log_nor_its_download(self):
        ilk = self.ajan().baslat()
        kapali_bekle(ilk)
        with open(ilk.log_yolu, "ab") as f:
            f.write(b"z" * 1048576 + b"\n")
        yeni = ilk.exe + ".yeni"
        with open(yeni, "wb") as f:
            f.write(b"MZ" + b"\0" * 4096)
        eski = ilk.exe + ".eski"
        with open(eski, "wb") as f:
            f.write(b"MZ")
        kimlik = os.stat(ilk.log_yolu).st_ino

        ikinci = destek.Ajan(klasor=ilk.klasor)
        ikinci.baslat(hazir_bekle=False)
        self.assertEqual(ikinci.bekle(), 9)
        ikinci.surec.stdout.close()
        ikinci.surec.stderr.close()

        # The second copy appended to the log over 1 MiB instead of removing
        # it, and left both side files to the agent that owns them.
        self.assertEqual(os.stat(ilk.log_yolu).st_ino, kimlik)
        icerik = dosya(ilk.log_yolu)
        self.assertIn(b"z" * 1048576, icerik)
        self.assertTrue(icerik.rstrip(b"\n").endswith(b"ajan zaten calisiyor - bu kopya kapaniyor"), icerik[-200:])
        self.assertFalse(os.path.exists(ilk.log_yolu + ".1"))
        self.assertTrue(os.path.exists(yeni))
        self.assertTrue(os.path.exists(eski))
        # The running agent still writes into the file in the folder; its
        # next line moves everything to ajan.log.1 and starts it afresh.
        self.assertEqual(yazdir("Yok").durum, 500)
        self.assertEqual(os.stat(ilk.log_yolu).st_ino, kimlik)
        self.assertEqual(dosya(ilk.log_yolu + ".1"), icerik)
        mesajlar = log_mesajlari(ilk.log())
        self.assertEqual(mesajlar[0], AFIS)
        self.assertEqual([yazici_adi(m) for m in mesajlar[1:]], ["Yok"])

    def test_two_copies_writing_across_the_boundary_lose_and_glue_no_line(self):
        """The running agent prints while second copies start beside it and
        each write its line to the same file, as the log crosses 1 MiB."""
        ilk, eski = self.dolu_logla_baslat(MIB - 1500)
        adlar, basla, dur = [], threading.Event(), threading.Event()

        def yazdirici():
            basla.wait(60)
            while not dur.is_set() and len(adlar) < 2000:
                ad = "Yok%d" % len(adlar)
                if yazdir(ad).durum == 500:
                    adlar.append(ad)
                time.sleep(0.005)
        t = threading.Thread(target=yazdirici, daemon=True)
        t.start()
        kopyalar = 0
        try:
            # Until two copies after the move (a bounded number).
            sonra = 0
            while sonra < 2 and kopyalar < 25:
                ikinci = destek.Ajan(klasor=ilk.klasor)
                ikinci.baslat(hazir_bekle=False)
                self.assertEqual(ikinci.bekle(), 9)
                ikinci.surec.stdout.close()
                ikinci.surec.stderr.close()
                kopyalar += 1
                if kopyalar == 2:
                    basla.set()  # the prints cross the boundary amid the copies
                if os.path.exists(ilk.log_yolu + ".1"):
                    sonra += 1
        finally:
            dur.set()
            basla.set()
            t.join(30)
        self.assertTrue(os.path.exists(ilk.log_yolu + ".1"), "the log never crossed 1 MiB")
        onceki, simdi = dosya(ilk.log_yolu + ".1"), dosya(ilk.log_yolu)
        self.assertTrue(onceki.startswith(eski))
        hepsi = log_mesajlari(onceki[len(eski):].decode()) + log_mesajlari(simdi.decode())
        self.assertEqual(log_mesajlari(simdi.decode())[0], AFIS)
        # Every line whole, each once: the agent's prints in order, one line
        # per second copy, the two banners and the update task's line.
        kopya = "ajan zaten calisiyor - bu kopya kapaniyor"
        self.assertEqual(hepsi.count(kopya), kopyalar)
        self.assertEqual(hepsi.count(AFIS), 2)
        self.assertEqual(hepsi.count("guncelleme: kapali"), 1)
        baskalari = [m for m in hepsi if m not in (kopya, AFIS, "guncelleme: kapali")]
        self.assertEqual([yazici_adi(m) for m in baskalari], adlar)

    def test_full_disk_drops_lines_but_glues_none(self):
        """The log's disk fills while prints go on, then empties again: a
        line the disk took only in part leaves no remains for the next one
        to be glued to."""
        disk = OzelDisk(self, os.path.getsize(destek.AJAN) + 96 * 1024)
        a = self.ajan(klasor=disk.yol)
        if not destek.WINDOWS:
            # Inside the namespace, where its own path leads to the small disk.
            a.komut = lambda: disk.icinde(a.exe)
        a.baslat()
        kapali_bekle(a)
        adlar, durumlar, dur = [], set(), threading.Event()

        def yazdirici():
            while not dur.is_set() and len(adlar) < 5000:
                adlar.append("Yok%d" % len(adlar))
                durumlar.add(yazdir(adlar[-1]).durum)
                time.sleep(0.002)
        t = threading.Thread(target=yazdirici, daemon=True)
        t.start()
        try:
            dolgu = os.path.join(disk.yol, "dolgu")
            disk.doldur(dolgu)
            # Full until the log stops growing for a while, prints going on.
            boyut, son = os.path.getsize(a.log_yolu), time.monotonic() + 30
            sabit = time.monotonic()
            while time.monotonic() - sabit < 1.0:
                self.assertLess(time.monotonic(), son, "the log kept growing on a full disk")
                time.sleep(0.1)
                if os.path.getsize(a.log_yolu) != boyut:
                    boyut, sabit = os.path.getsize(a.log_yolu), time.monotonic()
            dolu_iken = len(adlar)
            os.remove(dolgu)
            # Room again: the lines of the prints come back. Read while the
            # agent writes, the file may end inside a line (a write is not
            # atomic to a reader): only the lines already ended count here.
            def tam_satirlar():
                metin = a.log()
                return metin[:metin.rfind("\n") + 1]
            self.assertTrue(destek.bekle_ki(
                lambda: any(yazici_adi(m) in adlar[dolu_iken:] for m in
                            log_mesajlari(tam_satirlar())[2:]), 30), "no line after the disk emptied")
        finally:
            dur.set()
            t.join(30)
        self.assertEqual(durumlar, {500})  # the agent served on
        mesajlar = log_mesajlari(a.log())  # every line whole
        self.assertEqual(mesajlar[:2], [AFIS, "guncelleme: kapali"])
        yazilanlar = [yazici_adi(m) for m in mesajlar[2:]]
        # Some lines were dropped while the disk was full; those written are
        # the prints' own, in order.
        self.assertLess(len(yazilanlar), len(adlar))
        self.assertEqual(yazilanlar, sorted(yazilanlar, key=lambda ad: int(ad[3:])))
        self.assertTrue(set(yazilanlar) <= set(adlar))

    def test_unopenable_log_leaves_the_agent_serving(self):
        a = self.ajan()
        os.mkdir(a.log_yolu)  # a folder where the log file would be
        a.baslat(hazir_bekle=False)
        son = time.monotonic() + 30
        while time.monotonic() < son and not destek.port_acik_mi():
            self.assertIsNone(a.surec.poll())
            time.sleep(0.05)
        self.assertEqual(istek("GET", "/saglik").durum, 200)

    def test_header_timeout_closes_silent_connections_but_not_idle_kept_alive_ones(self):
        self.ajan().baslat()
        yarim = socket.create_connection(("127.0.0.1", destek.PORT))
        yarim.sendall(b"GET /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n")
        canli = socket.create_connection(("127.0.0.1", destek.PORT))
        canli.sendall(b"OPTIONS /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n\r\n")
        self.assertEqual(Yanit(destek.yanit_bekle(canli)).durum, 204)
        yavas = socket.create_connection(("127.0.0.1", destek.PORT))
        yavas.sendall(b"POST /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n"
                      b"Content-Length: 10\r\n\r\n{\"zpl\"")
        basla = time.monotonic()
        yarim.settimeout(40)
        self.assertEqual(yarim.recv(100), b"")  # closed without a reply
        # Not before the header time (its clock started at the accept, a
        # moment before `basla`); after it, as late as a loaded machine makes it.
        gecen = time.monotonic() - basla
        self.assertGreater(gecen, 10 - 2.5)
        self.assertLess(gecen, 10 + 25)
        time.sleep(1.5)
        # The idle kept-alive connection and the slow body are still served.
        canli.sendall(b"OPTIONS /test HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n\r\n")
        self.assertEqual(Yanit(destek.yanit_bekle(canli)).durum, 204)
        yavas.sendall(b":\"\"}")
        self.assertEqual(Yanit(destek.yanit_bekle(yavas)).durum, 400)
        for s in (yarim, canli, yavas):
            s.close()

    def test_a_handler_waiting_for_a_body_holds_up_no_one(self):
        self.ajan().baslat()
        bekleyen = socket.create_connection(("127.0.0.1", destek.PORT))
        bekleyen.sendall(b"POST /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n"
                         b"Content-Length: 100\r\n\r\n{")
        time.sleep(0.3)
        basla = time.monotonic()
        for _ in range(5):
            self.assertEqual(istek("GET", "/saglik", sure=20).durum, 200)
        # The body never comes: held up behind it, they would never be answered.
        self.assertLess(time.monotonic() - basla, 60)
        bekleyen.close()

    def test_agent_killed_with_open_connections_is_replaced_at_once(self):
        a = self.ajan().baslat()
        acik = [socket.create_connection(("127.0.0.1", destek.PORT)) for _ in range(5)]
        for s in acik:
            s.sendall(b"OPTIONS /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n\r\n")
            destek.yanit_bekle(s)
        a.oldur()
        for s in acik:
            s.close()  # the client closes last: the agent's side sits in TIME_WAIT
        b = self.ajan(klasor=a.klasor)
        b.baslat()
        self.assertEqual(istek("GET", "/saglik").durum, 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
