"""An installer upgrade closes the agent: Windows Installer's Restart Manager
asks the agent's hidden window to close (WM_QUERYENDSESSION with
ENDSESSION_CLOSEAPP, then WM_ENDSESSION, or WM_CLOSE). The agent closes its
server as an update does (a running print still gets its reply), releases
the log and ends with 0; a session end that was called off (WM_ENDSESSION
with FALSE) changes nothing. Under Wine a small helper built with the same
toolchain finds the window by its class name and sends the messages; the
agent runs over the fake spooler, whose WritePrinter hangs until the test
lets it go. Windows only: the Linux agent has no such window."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import Yanit, bekle_ki, log_mesajlari
from saldiri_destek import baglan, istek_basi, sonuna_kadar_oku

ZPL = b"^XA^FDkurulum sirasinda^FS^XZ"
SINIF = "TavrinelZebraAjani"
KAPANMA = "kapanma istegi - ajan kapaniyor"


def pencere_kapatici():
    return os.path.join(os.path.dirname(os.path.abspath(destek.AJAN)), "tvr_pencere_kapat.exe")


def pencereye_gonder(nasil, ortam):
    """Runs the helper; returns its exit code and the end of its output. The
    output goes through a file: a process Wine starts for it (the desktop)
    would keep a pipe open."""
    with tempfile.TemporaryFile() as cikti:
        kod = subprocess.run(["wine", pencere_kapatici(), SINIF, nasil], env=ortam, stdin=subprocess.DEVNULL,
                             stdout=cikti, stderr=subprocess.STDOUT, timeout=120).returncode
        cikti.seek(0)
        return kod, cikti.read()[-500:]


@unittest.skipUnless(destek.WINDOWS, "the window exists on Windows only")
class KapanisIstegi(destek.AjanTesti):
    def setUp(self):
        super().setUp()
        self.sahte = destek.sahte_ajan()
        for yol in (self.sahte, pencere_kapatici()):
            if not os.path.exists(yol):
                self.skipTest("not built: " + yol)

    def test_each_way_windows_asks_drains_a_running_print_and_ends_with_0(self):
        for nasil in ("kapat", "oturum"):
            with self.subTest(nasil=nasil):
                self.kapanis_dene(nasil)

    def kapanis_dene(self, nasil):
        a = self.ajan(exe=self.sahte)
        serbest, isler = destek.yazmada_beklet(a)
        a.baslat()
        yazdirma = baglan()
        self.soketler.append(yazdirma)
        govde = b'{"zpl":"%s"}' % ZPL
        yazdirma.sendall(istek_basi(b"POST", b"/yazdir", [b"Content-Length: %d" % len(govde)]) + govde)
        self.assertTrue(bekle_ki(lambda: os.path.exists(serbest + ".askida"), 30),
                        "the print did not reach WritePrinter: " + a.log())

        kod, hata = pencereye_gonder(nasil, a.ortam)
        self.assertEqual(kod, 0, "the helper could not ask the window of class %s: %r" % (SINIF, hata))
        self.assertTrue(bekle_ki(lambda: not destek.port_acik_mi(), 4),
                        "the listener still accepts while closing: " + a.log())
        self.assertIsNone(a.surec.poll(), "the agent ended before its running print was answered")
        with open(serbest, "w"):
            pass
        veri, _ = sonuna_kadar_oku(yazdirma, 20)
        self.assertTrue(veri.startswith(b"HTTP/1.1 200 "), "the running print got %r" % veri[:200])
        self.assertTrue(Yanit(veri).json()["ok"])
        self.assertEqual(a.bekle(30), 0, a.log())
        self.assertFalse(destek.port_acik_mi())
        self.assertEqual(len(os.listdir(isler)), 1)
        mesajlar = log_mesajlari(a.log())
        # Logged when the request arrives; the drained print logs after it.
        self.assertEqual(mesajlar.count(KAPANMA), 1, mesajlar)
        self.assertTrue(mesajlar[-1].startswith("/yazdir "), mesajlar)

    def test_a_session_end_called_off_leaves_the_agent_serving(self):
        a = self.ajan(exe=self.sahte)
        a.baslat()
        kod, hata = pencereye_gonder("vazgec", a.ortam)
        self.assertEqual(kod, 0, "the helper could not ask the window of class %s: %r" % (SINIF, hata))
        self.assertIsNone(a.surec.poll(), a.log())
        self.assertEqual(destek.istek("GET", "/saglik").durum, 200)
        self.assertNotIn(KAPANMA, log_mesajlari(a.log()))


if __name__ == "__main__":
    unittest.main(verbosity=2)
