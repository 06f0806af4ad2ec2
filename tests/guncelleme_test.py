"""Process-level tests of the self-update: a 2.1 agent, built to trust a test
key and to look for updates at https://localhost, finds a signed 2.2 build on
an HTTPS server on the loopback's port 443, swaps itself and restarts. Run
unchanged against the Linux agent and the .exe under Wine (as root: port 443
and the system's trust store).

The two builds are made here, once, beside the build under test (its folder
test_calisma/guncelleme); `python3 tests/guncelleme_test.py derle` makes them
ahead of the tests. guncelleme_hatalari_test.py uses them too.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

import destek
import https_sunucu
import kod_imzasi_destek
from destek import AjanTesti, istek, log_mesajlari

KOK = os.environ.get("TVR_KOK") or https_sunucu.KOK
PROGRAM = "TavrinelZebraAjani.exe" if destek.WINDOWS else "TavrinelZebraAjani-linux-x86_64"
BASARI = "guncelleme: 2.1 -> 2.2 guncellendi, yeniden baslatiliyor"
# The first attempt comes 60 s after start; the swap itself takes seconds.
GUNCELLEME_SURESI = 180


def calisma_klasoru():
    return os.path.join(os.path.dirname(os.path.abspath(destek.AJAN)), "test_calisma", "guncelleme")


# The builds the suites need: name -> (version, built with the test key,
# with the fault points).
YAPILAR = {
    "2.1": ("2.1", True, True),
    "2.2": ("2.2", True, False),
    # As 2.1 but without a key; guncelleme_hatalari_test.py checks that it
    # asks the update server nothing.
    "2.1-anahtarsiz": ("2.1", False, True),
}


def kod_imzasi():
    """The test code-signing certificate that the Windows 2.2 is signed with."""
    return kod_imzasi_destek.hazirla(os.path.join(calisma_klasoru(), "kod_imzasi"))


def surumleri_derle(adlar=None):
    """Builds the agent as 2.1 and as 2.2 with the test key and the update
    server at https://localhost, and the 2.1 build without a key (only those
    named in `adlar` when given); returns the executables by name and the
    signing key. The Windows 2.2 is Authenticode-signed, as a release is:
    its update signature then covers the signed program."""
    klasor = calisma_klasoru()
    anahtar = os.path.join(klasor, "anahtar")
    if not os.path.exists(os.path.join(anahtar, "guncelleme.pub")):
        subprocess.run([os.path.join(KOK, "scripts", "sign-release"), "key", anahtar], check=True)
    platform = "windows" if destek.WINDOWS else "linux"
    exeler = {}
    for ad, (surum, anahtarli, hata_noktali) in YAPILAR.items():
        if adlar is not None and ad not in adlar:
            continue
        dizin = os.path.join(klasor, "yapi-" + ad)
        imza, ortam = [], None
        if destek.WINDOWS and ad == "2.2":
            sertifika = kod_imzasi()
            imza = ["-DTVR_KOD_IMZASI=" + sertifika.p12]
            ortam = dict(os.environ, TVR_KOD_IMZASI_PAROLASI=sertifika.parola)
        # The 2.1 builds also carry the fault points that
        # guncelleme_hatalari_test.py cuts an update short with; without
        # their switches set they behave as the shipped build.
        subprocess.run([os.path.join(KOK, "scripts", "build"), platform, dizin,
                        "-DTVR_SURUM=" + surum, "-DTVR_URETIM_KAYNAGI=https://localhost",
                        "-DTVR_GUNCELLEME_ANAHTARI=" +
                        (os.path.join(anahtar, "guncelleme.pub") if anahtarli else ""),
                        "-DTVR_HATA_NOKTALARI=" + ("ON" if hata_noktali else "OFF"),
                        "-DTVR_TESTLER=OFF", *imza], check=True, stdout=subprocess.DEVNULL, env=ortam)
        exeler[ad] = os.path.join(dizin, os.path.basename(destek.AJAN))
    return exeler, os.path.join(anahtar, "guncelleme.key")


def oku(yol):
    with open(yol, "rb") as f:
        return f.read()


def yayinla(kok, imza_anahtari, program, imzalanan=None, surum="2.2", imza_surumu=None):
    """Publishes `surum` in the server's folder `kok`: the program, and the
    signature of `imzalanan` (of the program itself unless given) made for
    `imza_surumu` (for `surum` unless given)."""
    shutil.rmtree(kok, ignore_errors=True)
    os.makedirs(kok)
    with open(os.path.join(kok, "surum.txt"), "w") as f:
        f.write(surum + "\n")
    yol = os.path.join(kok, PROGRAM)
    with open(yol, "wb") as f:
        f.write(imzalanan if imzalanan is not None else program)
    subprocess.run([os.path.join(KOK, "scripts", "sign-release"), "sign", imza_anahtari, yol,
                    imza_surumu or surum], check=True)
    with open(yol, "wb") as f:
        f.write(program)


class GuncellemeSunucusu(AjanTesti):
    """The 2.1 and 2.2 builds, and the update server: HTTPS on the
    loopback's port 443 as localhost, with its test CA trusted for the run,
    serving the folder `kok` (named by SUNUCU_KLASORU)."""
    SUNUCU_KLASORU = "sunucu"
    # The builds a suite needs; None: all of YAPILAR.
    GEREKEN_YAPILAR = None

    @classmethod
    def setUpClass(cls):
        if not destek.AJAN:
            raise unittest.SkipTest("TVR_AJAN is not set")
        cls.exeler, cls.imza_anahtari = surumleri_derle(cls.GEREKEN_YAPILAR)
        cls.sertifikalar = https_sunucu.hazirla(os.path.join(calisma_klasoru(), "sertifikalar"))
        cls.kok = os.path.join(calisma_klasoru(), cls.SUNUCU_KLASORU)
        https_sunucu.ca_kur(cls.sertifikalar)
        cls.sunucu = https_sunucu.Sunucu(cls.sertifikalar, port=443, kok=cls.kok,
                                         senaryolu=False).baslat()

    @classmethod
    def tearDownClass(cls):
        cls.sunucu.durdur()
        https_sunucu.ca_kaldir(cls.sertifikalar)

    def tearDown(self):
        # An attempt that went through started a successor.
        for a in self.ajanlar:
            self.halefleri_bitir(a.klasor)
        super().tearDown()

    @staticmethod
    def halefleri_bitir(klasor):
        """Ends the agents that an update started from `klasor` (they are
        not our children)."""
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    komut = f.read().replace(b"\0", b" ").decode("utf-8", "replace")
            except OSError:
                continue
            if os.path.basename(klasor) in komut and "TavrinelZebraAjani" in komut:
                try:
                    os.kill(int(pid), 9)
                except ProcessLookupError:
                    pass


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
    if sys.argv[1:] == ["derle"]:
        surumleri_derle()
    else:
        unittest.main(verbosity=2)
