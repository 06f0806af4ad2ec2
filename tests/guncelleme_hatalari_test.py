"""Process-level tests of an update cut off at each of its steps: the 2.1
agent of guncelleme_test.py, built with its fault points, ends itself
abruptly (SIGKILL, or TerminateProcess under Wine) at the point named by
TVR_HATA_NOKTASI while it swaps itself for the published 2.2. The files it
leaves are checked, and then the program at the executable path is started
again, as a user or a supervisor would: it must serve, report the build it
is, and leave no side file behind. Run unchanged against the Linux agent and
the .exe under Wine (as root: port 443 and the system's trust store).
"""
import os
import shutil
import signal
import subprocess
import unittest

import destek
import guncelleme_test as gt
from destek import istek

# What an abrupt end looks like to the test: a SIGKILL on Linux, and the
# code the fault point hands TerminateProcess under Wine.
OLDURULDU = 137 if destek.WINDOWS else -signal.SIGKILL
# Start, the shortened first wait and the attempt up to its point.
HATA_SURESI = 90
BANNER = "Tavrinel Zebra ajani %s  http://127.0.0.1:9110"

# One row per fault point, in the order of the attempt: the point, and what
# it leaves at the executable path (the build that lies there, or None), at
# ".yeni" (None, "bos" empty, "kismi" part of the download, "tam" all of it)
# and at ".eski" (None or the build there).
NOKTALAR = [
    ("yeni-olusturulacak", "2.1", None, None),
    ("yeni-olusturuldu", "2.1", "bos", None),
    ("kopyalaniyor", "2.1", "kismi", None),
    ("kopyalandi", "2.1", "tam", None),
    ("mz-sinandi", "2.1", "tam", None),
    ("imza-sinandi", "2.1", "tam", None),
    ("eski-silindi", "2.1", "tam", None),
    # Between the two renames nothing lies at the executable path.
    ("calisan-tasindi", None, "tam", "2.1"),
    ("yeni-yerlesti", "2.2", None, "2.1"),
    ("durum-yazildi", "2.2", None, "2.1"),
]


class GuncellemeHatalari(gt.GuncellemeSunucusu):
    SUNUCU_KLASORU = "sunucu-hatalar"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.icerik = {s: gt.oku(yol) for s, yol in cls.exeler.items()}
        gt.yayinla(cls.kok, cls.imza_anahtari, cls.icerik["2.2"])

    def surum_mu(self, yol, surum):
        return gt.oku(yol) == self.icerik[surum]

    def dosyalari_denetle(self, exe, yol, yeni, eski):
        """The files beside `exe` are as one row of NOKTALAR says."""
        if yol is None:
            self.assertFalse(os.path.exists(exe), "a program lies at the executable path")
        else:
            self.assertTrue(self.surum_mu(exe, yol), "the executable path does not hold " + yol)
        if yeni is None:
            self.assertFalse(os.path.exists(exe + ".yeni"))
        else:
            indirilen = gt.oku(exe + ".yeni")
            tam = self.icerik["2.2"]
            if yeni == "bos":
                self.assertEqual(indirilen, b"")
            elif yeni == "kismi":
                self.assertTrue(0 < len(indirilen) < len(tam), len(indirilen))
                self.assertEqual(indirilen, tam[:len(indirilen)])
            else:
                self.assertEqual(indirilen, tam, ".yeni is not the whole download")
        if eski is None:
            self.assertFalse(os.path.exists(exe + ".eski"))
        else:
            self.assertTrue(self.surum_mu(exe + ".eski", eski), ".eski does not hold " + eski)

    def yeniden_baslat(self, klasor, exe):
        """Starts the program at `exe` again, updates off; returns its health
        report once it serves."""
        a = self.ajan(klasor=klasor, exe=exe, kopyala=False)
        a.baslat()
        return a, istek("GET", "/saglik").json()

    def noktada_kes(self, nokta, yol, yeni, eski):
        a = self.ajan(exe=self.exeler["2.1"],
                      ortam={"TVR_HATA_NOKTASI": nokta, "TVR_HATA_ILK_BEKLEME": "1"})
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.ortam.pop("TVR_BEKCI", None)
        a.baslat()
        self.assertEqual(a.bekle(HATA_SURESI), OLDURULDU, a.log())
        destek.port_bosalsin()

        self.dosyalari_denetle(a.exe, yol, yeni, eski)
        # The attempt reports once, after its last file operation: an end
        # before that leaves no "guncelleme:" line.
        mesajlar = gt.log_mesajlari(a.log())
        self.assertEqual(mesajlar[-1], gt.BASARI if nokta == "durum-yazildi" else BANNER % "2.1")

        if yol is None:
            # Nothing can start from the path: the previous build at ".eski"
            # is what a person or a supervisor puts back.
            os.rename(a.exe + ".eski", a.exe)
            yol = "2.1"
        b, saglik = self.yeniden_baslat(a.klasor, a.exe)
        self.assertEqual(saglik["surum"], yol)
        self.assertEqual(gt.log_mesajlari(b.log())[len(mesajlar)], BANNER % yol)
        self.assertFalse(os.path.exists(a.exe + ".yeni"), "a .yeni survived the start")
        self.assertFalse(os.path.exists(a.exe + ".eski"), "a .eski survived the start")
        self.assertTrue(self.surum_mu(a.exe, yol))

    def test_only_the_fault_point_build_reacts_to_the_switch(self):
        # The build under test is built as it ships: no code of the points.
        with open(destek.AJAN, "rb") as f:
            self.assertNotIn(b"TVR_HATA_NOKTASI", f.read())
        self.assertIn(b"TVR_HATA_NOKTASI", self.icerik["2.1"])
        # ... and the release script will not sign a build that has them.
        kopya = os.path.join(self.kok, "hata-noktali")
        shutil.copyfile(self.exeler["2.1"], kopya)
        imza = subprocess.run([os.path.join(gt.KOK, "scripts", "sign-release"), "sign",
                               self.imza_anahtari, kopya], capture_output=True, text=True)
        self.assertNotEqual(imza.returncode, 0)
        self.assertIn("fault points", imza.stderr)
        self.assertFalse(os.path.exists(kopya + ".sig"))


def _test(satir):
    return lambda self: self.noktada_kes(*satir)


for _satir in NOKTALAR:
    setattr(GuncellemeHatalari, "test_killed_at_" + _satir[0].replace("-", "_"), _test(_satir))


if __name__ == "__main__":
    unittest.main(verbosity=2)
