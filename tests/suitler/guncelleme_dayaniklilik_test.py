"""Process-level tests of how the agent ends and how an update leaves the
workstation when things go wrong that real Windows shows more often than
Wine: a fault nobody catches, a successor that cannot start. They use the
fault-point 2.1 build of guncelleme_destek.py and run unchanged against the
Linux agent and the .exe under Wine.
"""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import guncelleme_destek as gt

BANNER = "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110"


class BeklenmeyenHata(destek.AjanTesti):
    @classmethod
    def setUpClass(cls):
        if not destek.AJAN:
            raise unittest.SkipTest("TVR_AJAN is not set")
        cls.exeler, _ = gt.surumleri_derle(["2.1"])

    def test_an_uncaught_exception_ends_with_1_one_line_and_a_free_port(self):
        # The fault point throws on the update task, 1 s after start.
        a = self.ajan(exe=self.exeler["2.1"],
                      ortam={"TVR_HATA_NOKTASI": "deneme-oncesi-firlat", "TVR_HATA_ILK_BEKLEME": "1"})
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.baslat()
        self.assertEqual(a.bekle(60), 1, a.log())
        bitti = time.monotonic()
        while destek.port_acik_mi() and time.monotonic() - bitti < 1:
            time.sleep(0.02)
        self.assertFalse(destek.port_acik_mi(), "port 9110 still held 1 s after the end")
        mesajlar = gt.log_mesajlari(a.log())
        self.assertEqual(mesajlar[-1], "beklenmeyen hata - ajan kapaniyor: hata noktasi deneme-oncesi-firlat")
        self.assertEqual(sum(m.startswith("beklenmeyen hata") for m in mesajlar), 1)
        self.assertEqual(mesajlar[-2], "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110")



class CalismayanHalef(gt.GuncellemeSunucusu):
    """A published release that passes every test of the download (size,
    kind, signature) but cannot run: the agent must not leave the
    workstation without an agent."""
    SUNUCU_KLASORU = "sunucu-calismayan"
    GEREKEN_YAPILAR = ["2.1"]

    def setUp(self):
        super().setUp()
        # The system's program header and nothing else: CreateProcess and
        # execve both refuse it.
        bas = b"MZ" if destek.WINDOWS else b"\x7fELF"
        self.bozuk = bas + b"\0" * (1024 * 1024 + 4096)
        gt.yayinla(self.kok, self.imza_anahtari, self.bozuk)

    def test_a_successor_that_cannot_start_is_moved_aside_and_the_previous_build_serves(self):
        a = self.ajan(exe=self.exeler["2.1"], ortam={"TVR_HATA_ILK_BEKLEME": "1"})
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.ortam.pop("TVR_BEKCI", None)
        a.baslat()
        self.assertEqual(a.bekle(gt.GUNCELLEME_SURESI), 3, a.log())
        # The previous build, put back, serves again.
        son = time.monotonic() + 60
        while time.monotonic() < son and not (destek.port_acik_mi() and
                                               gt.log_mesajlari(a.log()).count(BANNER) >= 2):
            time.sleep(0.2)
        saglik = destek.istek("GET", "/saglik").json()
        self.assertEqual(saglik["surum"], "2.1")
        self.assertEqual(gt.oku(a.exe), gt.oku(self.exeler["2.1"]))
        self.assertEqual(gt.oku(a.exe + ".bozuk"), self.bozuk)
        self.assertFalse(os.path.exists(a.exe + ".eski"))
        mesajlar = gt.log_mesajlari(a.log())
        geri = [m for m in mesajlar if m.startswith("guncelleme: yeni surum calismadi (")]
        self.assertEqual(len(geri), 1, mesajlar)
        self.assertTrue(geri[0].endswith("), .bozuk olarak ayrildi, onceki surum geri kondu ve baslatildi"),
                        geri[0])
        # The system's reason is in the line, not only the step that failed.
        neden = geri[0][len("guncelleme: yeni surum calismadi ("):geri[0].rindex("), .bozuk")]
        self.assertRegex(neden, r"^(CreateProcess|posix_spawn) .+: .+")
        self.assertLess(mesajlar.index(gt.BASARI), mesajlar.index(geri[0]))
        # The build put back makes no attempt for a whole period: no restart
        # loop over a broken release.
        time.sleep(5)
        mesajlar = gt.log_mesajlari(a.log())
        self.assertEqual([m for m in mesajlar[mesajlar.index(geri[0]) + 1:] if m.startswith("guncelleme: ")], [])
        self.assertEqual(destek.istek("GET", "/saglik").json()["son_guncelleme_kontrolu"], "henuz yok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
