"""Process-level tests of an update cut off at each of its steps: the 2.1
agent of guncelleme_destek.py, built with its fault points, ends itself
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
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import guncelleme_destek as gt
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
# and at ".eski" (None or the build there). The swap's first step differs:
# Windows moves the running build aside, Linux gives it a second name.
NOKTALAR = [
    ("yeni-olusturulacak", "2.1", None, None),
    ("yeni-olusturuldu", "2.1", "bos", None),
    ("kopyalaniyor", "2.1", "kismi", None),
    ("kopyalandi", "2.1", "tam", None),
    ("mz-sinandi", "2.1", "tam", None),
    ("imza-sinandi", "2.1", "tam", None),
    ("eski-silindi", "2.1", "tam", None),
    # Between the two renames nothing lies at the executable path on
    # Windows; on Linux the running build lies there and at ".eski" alike.
    ("calisan-tasindi", None if destek.WINDOWS else "2.1", "tam", "2.1"),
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
                               self.imza_anahtari, kopya, "2.1"], capture_output=True, text=True)
        self.assertNotEqual(imza.returncode, 0)
        self.assertIn("fault points", imza.stderr)
        self.assertFalse(os.path.exists(kopya + ".sig"))

    def test_the_release_script_wants_the_version(self):
        # The signature binds the version: without one, or with one the
        # agent's trimming would change, nothing is signed.
        kopya = os.path.join(self.kok, "surumsuz")
        shutil.copyfile(self.exeler["2.2"], kopya)
        for surum in ([], [""], [" 2.2"], ["2.2\n"]):
            imza = subprocess.run([os.path.join(gt.KOK, "scripts", "sign-release"), "sign",
                                   self.imza_anahtari, kopya] + surum, capture_output=True, text=True)
            self.assertNotEqual(imza.returncode, 0, surum)
            self.assertFalse(os.path.exists(kopya + ".sig"), surum)


class ReddedilenGuncellemeler(gt.GuncellemeSunucusu):
    """Updates a hostile or broken server offers, refused by the 2.1 agent
    on its first attempt, which then serves on as it was."""
    SUNUCU_KLASORU = "sunucu-reddedilen"

    def setUp(self):
        super().setUp()
        self.sunucu.duz_yonlendir.clear()
        with self.sunucu.kilit:
            del self.sunucu.kayit[:], self.sunucu.duz_kayit[:]

    def ilk_deneme(self, exe=None):
        """Starts the agent (the 2.1 build unless `exe`) with updates on and
        a 1 s first wait; returns it and the outcome text of its first attempt."""
        a = self.ajan(exe=exe or self.exeler["2.1"], ortam={"TVR_HATA_ILK_BEKLEME": "1"})
        a.kaynak = exe or self.exeler["2.1"]
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.ortam.pop("TVR_BEKCI", None)
        a.baslat()
        son = time.monotonic() + HATA_SURESI
        while time.monotonic() < son and "guncelleme: " not in a.log():
            self.assertIsNone(a.surec.poll(), a.log())
            time.sleep(0.5)
        mesajlar = [m for m in gt.log_mesajlari(a.log()) if m.startswith("guncelleme: ")]
        self.assertEqual(len(mesajlar), 1, a.log())
        return a, mesajlar[0][len("guncelleme: "):]

    def hicbir_sey_degismedi(self, a, durum):
        """The agent still runs as 2.1 from its own file, with `durum` on the
        status line and no side file."""
        saglik = istek("GET", "/saglik").json()
        self.assertEqual(saglik["surum"], "2.1")
        self.assertTrue(saglik["son_guncelleme_kontrolu"].endswith(" " + durum), saglik)
        self.assertIsNone(a.surec.poll())
        self.assertTrue(gt.oku(a.exe) == gt.oku(a.kaynak), "the program at the executable path changed")
        self.assertFalse(os.path.exists(a.exe + ".yeni"))
        self.assertFalse(os.path.exists(a.exe + ".eski"))

    def istenenler(self):
        with self.sunucu.kilit:
            return list(self.sunucu.kayit), list(self.sunucu.duz_kayit)

    def test_a_program_signed_for_another_version_is_refused(self):
        # The 2.2 build, validly signed as 2.2, published as 9.9: an agent
        # that took it would later take any older build the same way.
        gt.yayinla(self.kok, self.imza_anahtari, gt.oku(self.exeler["2.2"]), surum="9.9", imza_surumu="2.2")
        a, durum = self.ilk_deneme()
        self.assertEqual(durum, "imza gecersiz")
        self.hicbir_sey_degismedi(a, durum)
        self.assertEqual(self.istenenler()[0], ["/mes/ajan/surum.txt", "/mes/ajan/" + gt.PROGRAM,
                                                "/mes/ajan/" + gt.PROGRAM + ".sig"])

    def test_a_program_over_64_mib_is_refused(self):
        # The real 2.2 build padded to 65 MiB and validly signed: only its size refuses it.
        program = gt.oku(self.exeler["2.2"])
        program += b"\0" * (65 * 1024 * 1024 - len(program))
        gt.yayinla(self.kok, self.imza_anahtari, program)
        a, durum = self.ilk_deneme()
        self.assertEqual(durum, "indirilen dosya cok buyuk")
        self.hicbir_sey_degismedi(a, durum)
        # The signature was never asked for: the attempt ended at the size.
        self.assertEqual(self.istenenler()[0], ["/mes/ajan/surum.txt", "/mes/ajan/" + gt.PROGRAM])

    def test_a_redirect_to_http_is_not_followed(self):
        # The plain-http port behind the redirect serves the right, signed
        # files: following it would update the agent.
        gt.yayinla(self.kok, self.imza_anahtari, gt.oku(self.exeler["2.2"]))
        for dosya, beklenen in (("surum.txt", "sunucuya ulasilamadi: GET https://localhost/mes/ajan/surum.txt: "),
                                (gt.PROGRAM, "yeni surum indirilemedi")):
            with self.subTest(dosya):
                self.sunucu.duz_yonlendir.clear()
                self.sunucu.duz_yonlendir.add(dosya)
                a, durum = self.ilk_deneme()
                self.assertTrue(durum.startswith(beklenen), durum)
                self.hicbir_sey_degismedi(a, durum)
                self.assertEqual(self.istenenler()[1], [])
                a.oldur()
                a.temizle()
                destek.port_bosalsin()

    def test_a_build_without_a_key_asks_the_server_nothing(self):
        gt.yayinla(self.kok, self.imza_anahtari, gt.oku(self.exeler["2.2"]))
        a, durum = self.ilk_deneme(self.exeler["2.1-anahtarsiz"])
        self.assertEqual(durum, "imza anahtari yok")
        self.hicbir_sey_degismedi(a, durum)
        self.assertEqual(self.istenenler(), ([], []))


def _test(satir):
    return lambda self: self.noktada_kes(*satir)


for _satir in NOKTALAR:
    setattr(GuncellemeHatalari, "test_killed_at_" + _satir[0].replace("-", "_"), _test(_satir))


if __name__ == "__main__":
    unittest.main(verbosity=2)
