"""An installer upgrade closes the agent: Windows Installer's Restart Manager
asks the agent's hidden window to close (WM_QUERYENDSESSION with
ENDSESSION_CLOSEAPP, WM_ENDSESSION, or WM_CLOSE). The agent closes its server
as an update does (a running print still gets its reply), releases the log
and ends with 0. Under Wine a small helper built with the same toolchain
finds the window by its class name and posts WM_CLOSE; the agent runs over
the fake spooler, whose WritePrinter hangs until the test lets it go.
Windows only: the Linux agent has no such window."""
import os
import subprocess
import time
import unittest

import destek
from destek import Yanit
from saldiri_destek import baglan, istek_basi, sonuna_kadar_oku

ZPL = b"^XA^FDkurulum sirasinda^FS^XZ"


@unittest.skipUnless(destek.WINDOWS, "the window exists on Windows only")
class KapanisIstegi(destek.AjanTesti):
    def setUp(self):
        super().setUp()
        klasor = os.path.dirname(os.path.abspath(destek.AJAN))
        self.sahte = os.path.join(klasor, "TavrinelZebraAjaniSahte.exe")
        self.kapatici = os.path.join(klasor, "tvr_pencere_kapat.exe")
        for yol in (self.sahte, self.kapatici):
            if not os.path.exists(yol):
                self.skipTest("not built: " + yol)
        self.soketler = []

    def tearDown(self):
        for s in self.soketler:
            s.close()
        super().tearDown()

    def test_wm_close_drains_a_running_print_releases_the_log_and_ends_with_0(self):
        a = self.ajan(exe=self.sahte)
        serbest = os.path.join(a.klasor, "serbest")
        isler = os.path.join(a.klasor, "isler")
        os.mkdir(isler)
        a.ortam.update({"TVR_SAHTE_ASKI": "WritePrinter", "TVR_SAHTE_ASKI_DOSYASI": serbest,
                        "TVR_SAHTE_ISLER": isler})
        a.baslat()
        yazdirma = baglan()
        self.soketler.append(yazdirma)
        govde = b'{"zpl":"%s"}' % ZPL
        yazdirma.sendall(istek_basi(b"POST", b"/yazdir", [b"Content-Length: %d" % len(govde)]) + govde)
        time.sleep(1)  # the print reaches the hanging WritePrinter
        self.assertEqual(os.listdir(isler), [])

        kapat = subprocess.run(["wine", self.kapatici, "TavrinelZebraAjani"], env=a.ortam,
                               capture_output=True, timeout=60)
        self.assertEqual(kapat.returncode, 0, "no window of class TavrinelZebraAjani: %r" % kapat.stderr[-500:])
        son = time.monotonic() + 10
        while destek.port_acik_mi() and time.monotonic() < son:
            time.sleep(0.05)
        self.assertFalse(destek.port_acik_mi(), "the listener still accepts while closing")
        self.assertIsNone(a.surec.poll(), "the agent ended before its running print was answered")
        with open(serbest, "w"):
            pass
        veri, _ = sonuna_kadar_oku(yazdirma, 10)
        self.assertTrue(veri.startswith(b"HTTP/1.1 200 "), "the running print got %r" % veri[:200])
        self.assertTrue(Yanit(veri).json()["ok"])
        self.assertEqual(a.bekle(30), 0, a.log())
        self.assertEqual(len(os.listdir(isler)), 1)
        mesajlar = [s[20:] for s in a.log().splitlines()]
        # Logged when the request arrives; the drained print logs after it.
        self.assertEqual(mesajlar.count("kapanma istegi - ajan kapaniyor"), 1, mesajlar)
        self.assertTrue(mesajlar[-1].startswith("/yazdir "), mesajlar)


if __name__ == "__main__":
    unittest.main(verbosity=2)
