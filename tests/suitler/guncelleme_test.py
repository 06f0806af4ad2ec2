"""Process-level tests of the self-update: a 2.1 agent finds a signed 2.2
build on the update server (guncelleme_destek.py), swaps itself and
restarts. Run unchanged against the Linux agent and the .exe under Wine.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import kod_imzasi_destek
from destek import istek, log_mesajlari
from guncelleme_destek import (BASARI, GUNCELLEME_SURESI, PROGRAM, GuncellemeSunucusu, kod_imzasi, oku,
                              yayinla)


class Guncelleme(GuncellemeSunucusu):
    def setUp(self):
        super().setUp()
        self.yayinla(oku(self.exeler["2.2"]))

    def yayinla(self, program, imzalanan=None):
        yayinla(self.kok, self.imza_anahtari, program, imzalanan)

    def ajan_21(self, **ortam):
        """The 2.1 agent with updates on. Only the first test waits the real
        60 s before the attempt; the others ask the fault-point build for a
        1 s wait, which changes nothing else."""
        if self._testMethodName != "test_updates_itself_and_the_successor_serves_2_2":
            ortam.setdefault("TVR_HATA_ILK_BEKLEME", "1")
        a = self.ajan(exe=self.exeler["2.1"], ortam=ortam)
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.ortam.pop("TVR_BEKCI", None)
        a.ortam.update(ortam)
        return a.baslat()

    def saglik(self):
        return istek("GET", "/saglik").json()

    def test_updates_itself_and_the_successor_serves_2_2(self):
        with self.sunucu.kilit:
            onceki = len(self.sunucu.ajan_kaydi)
        a = self.ajan_21()
        self.assertEqual(self.saglik()["surum"], "2.1")
        self.assertEqual(a.bekle(GUNCELLEME_SURESI), 3)
        self.assertEqual(oku(a.exe), oku(self.exeler["2.2"]))
        if destek.WINDOWS:
            # The successor is the Authenticode-signed program, intact.
            kod, cikti = kod_imzasi_destek.dogrula(a.exe, kod_imzasi().ca)
            self.assertEqual(kod, 0, cikti)
        # The successor binds the freed port, reports 2.2 and removes ".eski"
        # once it has taken the log over from its ending predecessor (after
        # its first line: it serves meanwhile).
        son = time.monotonic() + 60
        while time.monotonic() < son and not ("Tavrinel Zebra ajani 2.2" in a.log() and destek.port_acik_mi()
                                               and not os.path.exists(a.exe + ".eski")):
            time.sleep(0.2)
        saglik = self.saglik()
        self.assertEqual(saglik["surum"], "2.2")
        self.assertEqual(saglik["son_guncelleme_kontrolu"], "henuz yok")
        self.assertFalse(os.path.exists(a.exe + ".eski"))
        self.assertFalse(os.path.exists(a.exe + ".yeni"))
        mesajlar = log_mesajlari(a.log())
        self.assertIn(BASARI, mesajlar)
        self.assertEqual(mesajlar[mesajlar.index(BASARI) + 1], "Tavrinel Zebra ajani 2.2  http://127.0.0.1:9110")
        self.halefleri_bitir(a.klasor)
        # Every request of the update names the version that made it and the
        # system, so the server's access log is an inventory of the fleet.
        with self.sunucu.kilit:
            istekler = self.sunucu.ajan_kaydi[onceki:]
        yollar = ["/mes/ajan/" + ad for ad in ("surum.txt", PROGRAM, PROGRAM + ".sig")]
        self.assertEqual({y for y, _ in istekler}, set(yollar))
        beklenen = "TavrinelZebraAjani/2.1 (%s)" % ("windows" if destek.WINDOWS else "linux")
        self.assertEqual({ua for _, ua in istekler}, {beklenen})

    def test_with_a_supervisor_nothing_is_started(self):
        a = self.ajan_21(TVR_BEKCI="1")
        self.assertEqual(a.bekle(GUNCELLEME_SURESI), 3)
        time.sleep(5)
        self.assertFalse(destek.port_acik_mi())
        self.assertEqual(oku(a.exe), oku(self.exeler["2.2"]))
        self.assertEqual(oku(a.exe + ".eski"), oku(self.exeler["2.1"]))
        mesajlar = log_mesajlari(a.log())
        self.assertEqual(mesajlar[-1], BASARI)
        self.assertEqual(sum(m.startswith("Tavrinel Zebra ajani") for m in mesajlar), 1)

    def test_a_tampered_program_is_refused_and_2_1_serves_on(self):
        dogru = oku(self.exeler["2.2"])
        oynanmis = bytearray(dogru)
        oynanmis[len(oynanmis) // 2] ^= 0x01
        self.yayinla(bytes(oynanmis), imzalanan=dogru)
        a = self.ajan_21()
        son = time.monotonic() + GUNCELLEME_SURESI
        while time.monotonic() < son and "guncelleme: " not in a.log():
            self.assertIsNone(a.surec.poll(), a.log())
            time.sleep(0.5)
        self.assertIn("guncelleme: imza gecersiz", log_mesajlari(a.log()))
        saglik = self.saglik()
        self.assertEqual(saglik["surum"], "2.1")
        self.assertTrue(saglik["son_guncelleme_kontrolu"].endswith(" imza gecersiz"))
        self.assertIsNone(a.surec.poll())
        self.assertEqual(oku(a.exe), oku(self.exeler["2.1"]))
        self.assertFalse(os.path.exists(a.exe + ".yeni"))
        self.assertFalse(os.path.exists(a.exe + ".eski"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
