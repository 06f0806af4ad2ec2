"""Process-level tests of the agent's spine: start-up, the single-copy rule,
the HTTP front's own replies, the header timeout and the log file. Run
unchanged against the Linux agent and the .exe under Wine."""
import os
import re
import socket
import threading
import time
import unittest

import destek
from destek import AjanTesti, istek, ham_istek, Yanit

ORTAK = {
    "access-control-allow-headers": "content-type, idempotency-key",
    "access-control-allow-methods": "POST, GET, OPTIONS",
    "access-control-allow-private-network": "true",
    "content-type": "application/json; charset=utf-8",
}
LOG_SATIRI = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")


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


class Omurga(AjanTesti):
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
            self.assertEqual(y.baslik("Access-Control-Allow-Methods"), "POST, GET, OPTIONS")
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

    def test_log_of_exactly_1_mib_is_kept_and_one_byte_more_is_deleted(self):
        for boyut, kalir in ((1048576, True), (1048577, False)):
            a = self.ajan()
            with open(a.log_yolu, "wb") as f:
                f.write(b"x" * (boyut - 1) + b"\n")
            # Not waited for by its banner, which the kept log may lose at
            # once: by the update task's line, which follows the banner.
            a.baslat(hazir_bekle=False)
            kapali_bekle(a)
            self.assertEqual(istek("GET", "/saglik").durum, 200)
            with open(a.log_yolu, "rb") as f:
                icerik = f.read()
            if kalir:
                # Kept at start: the banner went after the old lines. The
                # file then held more than 1 MiB, so the agent's next line
                # (the update task's) started it afresh while running.
                self.assertEqual(log_mesajlari(icerik.decode()), ["guncelleme: kapali"])
            else:
                self.assertEqual(log_mesajlari(icerik.decode())[0],
                                 "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110")
            a.temizle()

    def test_log_past_1_mib_while_running_starts_afresh_at_the_next_line(self):
        a = self.ajan().baslat()
        kapali_bekle(a)
        # Lines of other writers (a second copy, an update's successor) grow
        # the same file; here the test stands in for them.
        with open(a.log_yolu, "ab") as f:
            f.write(b"y" * (1048576 - os.path.getsize(a.log_yolu)) + b"\n")
        self.assertEqual(istek("POST", "/yazdir", '{"yazici":"Yok","zpl":"^XA^XZ"}').durum, 500)
        with open(a.log_yolu, "rb") as f:
            icerik = f.read()
        mesajlar = log_mesajlari(icerik.decode())
        self.assertEqual(len(mesajlar), 1, icerik[:200])
        self.assertTrue(mesajlar[0].startswith("/yazdir  -> Yok (6 bayt) hata=OpenPrinter"), mesajlar)
        # The agent goes on writing into the same, fresh file.
        istek("POST", "/yazdir", '{"yazici":"Yok2","zpl":"^XA^XZ"}')
        self.assertEqual(len(log_mesajlari(a.log())), 2)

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
        with open(ilk.log_yolu, "rb") as f:
            icerik = f.read()
        self.assertIn(b"z" * 1048576, icerik)
        self.assertTrue(icerik.rstrip(b"\n").endswith(b"ajan zaten calisiyor - bu kopya kapaniyor"), icerik[-200:])
        self.assertTrue(os.path.exists(yeni))
        self.assertTrue(os.path.exists(eski))
        # The running agent still writes into the file in the folder; its
        # next line finds it over 1 MiB and starts it afresh.
        self.assertEqual(istek("POST", "/yazdir", '{"yazici":"Yok","zpl":"^XA^XZ"}').durum, 500)
        mesajlar = log_mesajlari(ilk.log())
        self.assertEqual(len(mesajlar), 1, mesajlar)
        self.assertTrue(mesajlar[0].startswith("/yazdir  -> Yok (6 bayt) hata=OpenPrinter"), mesajlar)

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
