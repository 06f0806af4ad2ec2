"""The update suites' shared fixture: the 2.1 and 2.2 builds of the agent,
built to trust a test key and to look for updates at https://localhost, and
an HTTPS update server on the loopback's port 443 that serves a signed 2.2
(as root: port 443 and the system's trust store).

The builds are made once, beside the build under test (its folder
test_calisma/guncelleme); `python3 tests/ortak/guncelleme_destek.py derle` makes
them ahead of the suites.
"""
import os
import shutil
import subprocess
import sys
import time
import unittest

import destek
# The update server runs in this process, from the HTTPS fixture program.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "fikstur"))
import https_sunucu  # noqa: E402
import kod_imzasi_destek
from destek import AjanTesti, log_mesajlari  # noqa: F401 (log_mesajlari: for the suites)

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


if __name__ == "__main__":
    if sys.argv[1:] == ["derle"]:
        surumleri_derle()
    else:
        sys.exit("usage: guncelleme_destek.py derle")
