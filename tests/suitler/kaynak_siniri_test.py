"""The agent at the edges of its resources: clients that stop half-way through
a header, a thousand idle kept-alive connections, a process limit on open
files far below the number of clients, and a spooler that never returns."""
import json
import os
import selectors
import socket
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import yuk_destek
from destek import AjanTesti, istek, Yanit

KAYNAK = "http://localhost:3001"
BASLIK_SURESI = 10  # the agent's limit for a first request header, in seconds


def baglan():
    return socket.create_connection(("127.0.0.1", destek.PORT), timeout=10)


def zamanli_saglik(sure=10):
    basla = time.monotonic()
    y = istek("GET", "/saglik", sure=sure)
    return y, time.monotonic() - basla


ONUCUS = b"OPTIONS /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n\r\n"
YARIM_BASLIK = b"GET /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: http://loc"


class YavasIstemciler(AjanTesti):
    ADET = 1000

    def setUp(self):
        super().setUp()
        if destek.WINDOWS:
            self.skipTest("a thousand sockets under Wine measure wineserver, not the agent")
        yuk_destek.acik_dosya_sinirini_yukselt(3 * self.ADET + 256)
        # The agent holds two thousand connections: more than a default limit of 1024.
        self.a = self.ajan(dosya_siniri=3 * self.ADET).baslat()

    def test_half_headers_are_cut_after_10_s_and_hold_up_neither_new_nor_idle_connections(self):
        # A thousand kept-alive connections, each served once and then idle.
        bos = []
        for _ in range(self.ADET):
            s = baglan()
            self.soketler.append(s)
            s.sendall(ONUCUS)
            bos.append(s)
        for s in bos:
            self.assertEqual(Yanit(destek.yanit_bekle(s)).durum, 204)

        # A thousand clients that send half a header and stop.
        yarim = {}
        for _ in range(self.ADET):
            s = baglan()
            self.soketler.append(s)
            s.sendall(YARIM_BASLIK)
            yarim[s] = time.monotonic()

        # A health report on a new connection is not kept waiting by them.
        for _ in range(3):
            y, gecen = zamanli_saglik()
            self.assertEqual(y.durum, 200)
            # Held up behind them, it would wait for their 10 s limit.
            self.assertLess(gecen, BASLIK_SURESI / 2)
        self.assertEqual(istek("OPTIONS", "/yazdir").durum, 204)

        # Each half-header connection is closed, without a reply, about 10 s
        # after it began.
        secici = selectors.DefaultSelector()
        for s in yarim:
            s.setblocking(False)
            secici.register(s, selectors.EVENT_READ)
        kapanis = {}
        son = time.monotonic() + BASLIK_SURESI + 20
        while len(kapanis) < len(yarim) and time.monotonic() < son:
            for anahtar, _ in secici.select(timeout=1):
                s = anahtar.fileobj
                try:
                    veri = s.recv(100)
                except ConnectionResetError:
                    veri = b""
                self.assertEqual(veri, b"", "a half header got a reply")
                kapanis[s] = time.monotonic() - yarim[s]
                secici.unregister(s)
        secici.close()
        self.assertEqual(len(kapanis), len(yarim), "connections still open after %d s" % (son - min(yarim.values())))
        self.assertGreater(min(kapanis.values()), BASLIK_SURESI - 0.5)
        # Late by as much as a loaded machine makes it, not by another limit's worth.
        self.assertLess(max(kapanis.values()), BASLIK_SURESI + 8)

        # The idle kept-alive connections outlived the header limit and still serve.
        for s in bos:
            s.sendall(ONUCUS)
        for s in bos:
            self.assertEqual(Yanit(destek.yanit_bekle(s)).durum, 204)
        # ... and the agent holds no descriptor for the closed ones.
        self.assertLess(yuk_destek.acik_tanimlayicilar(self.a.surec.pid), self.ADET + 64)


class AcikDosyaSiniri(AjanTesti):
    SINIR = 256
    ISTEMCI = 500

    def setUp(self):
        super().setUp()
        if destek.WINDOWS:
            self.skipTest("Wine's sockets live in wineserver, outside the agent's limit")
        yuk_destek.acik_dosya_sinirini_yukselt(2 * self.ISTEMCI + 256)

    def test_running_out_of_descriptors_pauses_accepting_and_serving_resumes(self):
        a = self.ajan(dosya_siniri=self.SINIR).baslat()
        pid = a.surec.pid

        # More clients than the agent may hold descriptors; each sends a request.
        for _ in range(self.ISTEMCI):
            s = baglan()
            s.sendall(ONUCUS)
            self.soketler.append(s)
        time.sleep(1)

        # Saturated: alive, not spinning on the failing accept.
        cpu0, t0 = yuk_destek.islemci_suresi(pid), time.monotonic()
        time.sleep(3)
        cpu = yuk_destek.islemci_suresi(pid) - cpu0
        self.assertIsNone(a.surec.poll(), "the agent ended: " + a.log())
        self.assertLess(cpu / (time.monotonic() - t0), 0.10, "CPU while out of descriptors")
        self.assertLessEqual(yuk_destek.acik_tanimlayicilar(pid), self.SINIR)

        # Every client was served: near the limit the connections that idled
        # longest were closed to make room for those in the listen queue.
        cevaplanan = 0
        for s in self.soketler:
            s.settimeout(0.05)
            try:
                if s.recv(4096).startswith(b"HTTP/1.1 204"):
                    cevaplanan += 1
            except socket.timeout:
                pass
        self.assertEqual(cevaplanan, self.ISTEMCI)

        # Once the clients go, new requests are served again.
        for s in self.soketler:
            s.close()
        self.soketler = []
        son = time.monotonic() + 15
        durum = None
        while time.monotonic() < son:
            try:
                durum = istek("OPTIONS", "/saglik", sure=2).durum
                break
            except (OSError, IndexError):
                time.sleep(0.2)
        self.assertEqual(durum, 204)
        y = istek("GET", "/saglik")
        self.assertEqual(y.durum, 200)
        self.assertEqual(y.json()["durum"], "ok")
        self.assertIsNone(a.surec.poll())
        self.assertNotIn("sunucu durdu", a.log())


class AsiliSpooler(AjanTesti):
    """The agent over the fake spooler (TavrinelZebraAjaniSahte), whose
    WritePrinter hangs until a release file exists."""

    ILK = 12     # hung prints: two browsers' worth of connections
    SONRAKI = 100  # and a flood beyond what a browser sends

    def setUp(self):
        super().setUp()
        if destek.WINDOWS:
            # Wine's own threads and memory would hide the agent's; the
            # server code is the same in both builds.
            self.skipTest("threads and memory are measured on the Linux build")
        self.exe = destek.sahte_ajan()
        if not os.path.exists(self.exe):
            self.skipTest("no agent over the fake spooler beside " + destek.AJAN)
        yuk_destek.acik_dosya_sinirini_yukselt(1024)

    def yazdir_gonder(self, no):
        govde = json.dumps({"zpl": "^XA^FDasili %d^FS^XZ" % no}).encode()
        s = baglan()
        s.sendall(b"POST /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: %s\r\n"
                  b"Content-Length: %d\r\n\r\n%s" % (KAYNAK.encode(), len(govde), govde))
        self.soketler.append(s)
        return s

    def test_other_requests_are_served_and_memory_stays_bounded_while_prints_hang(self):
        a = self.ajan(exe=self.exe)
        serbest, isler = destek.yazmada_beklet(a)
        a.baslat()
        for _ in range(5):
            self.assertEqual(istek("GET", "/saglik").durum, 200)
        taban = yuk_destek.durum_alanlari(a.surec.pid)

        yazdirmalar = [self.yazdir_gonder(n) for n in range(self.ILK)]
        time.sleep(0.5)
        for _ in range(5):
            y, gecen = zamanli_saglik()
            self.assertEqual(y.durum, 200)
            self.assertEqual(y.json()["yazicilar"], ["ZDesigner GK420t"])
            self.assertLess(gecen, 5.0)
            self.assertEqual(istek("OPTIONS", "/yazdir").durum, 204)
        d = yuk_destek.durum_alanlari(a.surec.pid)
        self.assertLessEqual(d["Threads"], taban["Threads"] + self.ILK + 2)

        # A flood of hung prints: threads and memory grow with the hung calls
        # only, and never past the server's limit of 128 handler threads.
        yazdirmalar += [self.yazdir_gonder(self.ILK + n) for n in range(self.SONRAKI)]
        for _ in range(10):
            time.sleep(0.5)
            d = yuk_destek.durum_alanlari(a.surec.pid)
            ek = d["Threads"] - taban["Threads"]
            self.assertLessEqual(d["Threads"], 128 + 3)
            if not destek.TEMIZLEYICI:
                self.assertLessEqual(d["RssAnon"], taban["RssAnon"] + 2048 + ek * 256,
                                     "memory for %d more threads" % ek)
        self.assertIsNone(a.surec.poll())

        # Released, every print is answered and arrives exactly once.
        with open(serbest, "w"):
            pass
        for n, s in enumerate(yazdirmalar):
            y = Yanit(destek.yanit_bekle(s, sure=60))
            self.assertEqual(y.durum, 200, n)
            self.assertTrue(y.json()["ok"])
        son = time.monotonic() + 10
        while len(os.listdir(isler)) < len(yazdirmalar) and time.monotonic() < son:
            time.sleep(0.1)
        icerikler = []
        for ad in os.listdir(isler):
            with open(os.path.join(isler, ad), "rb") as f:
                icerikler.append(f.read())
        self.assertEqual(sorted(icerikler),
                         sorted(b"^XA^FDasili %d^FS^XZ" % n for n in range(len(yazdirmalar))))
        self.assertEqual(istek("GET", "/saglik").durum, 200)


if __name__ == "__main__":
    unittest.main(verbosity=2)
