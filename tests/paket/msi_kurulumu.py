"""The per-user MSI package of the Windows build (TVR_WINDOWS_YAPISI), in a
Wine prefix of its own: installed without administrator rights into the
user's local application data folder, started by the installer and from the
logon entry, the update switch of the installation, an upgrade, and removal
that leaves nothing behind."""
import ntpath
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import paket_destek as pd

RUN_ANAHTARI = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
ORTAM_ANAHTARI = r"HKCU\Environment"
PROGRAM = "TavrinelZebraAjani.exe"


@unittest.skipUnless(pd.WINDOWS_YAPISI, "TVR_WINDOWS_YAPISI is not set")
class MsiKurulumu(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.surum = pd.yapi_ayari(pd.WINDOWS_YAPISI, "TVR_SURUM")
        cls.exe = os.path.join(pd.WINDOWS_YAPISI, PROGRAM)
        cls.msi = os.path.join(pd.WINDOWS_YAPISI, "TavrinelZebraAjani-%s.msi" % cls.surum)
        if not os.path.isfile(cls.msi):
            raise AssertionError("the Windows build made no package: " + cls.msi)
        ust = os.environ.get("TVR_CALISMA") or None
        if ust:
            os.makedirs(ust, exist_ok=True)
        cls.klasor = tempfile.mkdtemp(prefix="msi-", dir=ust)
        cls.ortam = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "TVR_GUNCELLEME")}
        # Wine's environment as every test of the .exe has it, in a prefix
        # of this check's own.
        cls.ortam["WINEPREFIX"] = os.path.join(cls.klasor, "wine")
        try:
            cls.wine("wineboot", "--init", sure=300)
            cls.calistir(["wineserver", "-w"], sure=300)
            # No X display: windows (the agent's hidden one, the desktop)
            # need Wine's null graphics driver, set before the server's
            # session makes its desktop (one made without it keeps no
            # driver until the server ends).
            cls.wine("reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Graphics", "/d", "null", "/f")
            cls.calistir(["wineserver", "-w"], sure=300)
            cls.localappdata = cls.wine("cmd", "/c", "echo %LOCALAPPDATA%").strip()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.ortam, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shutil.rmtree(cls.klasor, ignore_errors=True)

    # ---- Wine ---------------------------------------------------------------
    @classmethod
    def calistir(cls, komut, sure=120, ortam=None):
        """Runs a command to its end; its output goes through a file, not a
        pipe, since a program it starts (the agent) would keep a pipe open."""
        with tempfile.TemporaryFile() as cikti:
            s = subprocess.run(komut, env=ortam or cls.ortam, stdin=subprocess.DEVNULL,
                               stdout=cikti, stderr=subprocess.STDOUT, timeout=sure)
            cikti.seek(0)
            metin = cikti.read().decode("utf-8", "replace").replace("\r", "")
        return s.returncode, metin

    @classmethod
    def wine(cls, *komut, sure=120):
        kod, metin = cls.calistir(["wine", *komut], sure=sure)
        if kod != 0:
            raise AssertionError("wine %s: %d\n%s" % (" ".join(komut), kod, metin))
        return metin

    def msiexec(self, *komut):
        kod, metin = self.calistir(["wine", "msiexec", *komut, "/qn"], sure=300)
        self.assertEqual(kod, 0, "msiexec %s: %s" % (" ".join(komut), metin))

    def reg_degeri(self, anahtar, ad):
        """A string value of the registry, or None when it is not there."""
        kod, metin = self.calistir(["wine", "reg", "query", anahtar, "/v", ad])
        if kod != 0:
            return None
        for satir in metin.splitlines():
            parcalar = satir.strip().split(None, 2)
            if len(parcalar) >= 2 and parcalar[0] == ad and parcalar[1] == "REG_SZ":
                return parcalar[2] if len(parcalar) == 3 else ""
        raise AssertionError("unexpected reg output: " + metin)

    def unix_yolu(self, windows_yolu):
        return self.wine("winepath", "-u", windows_yolu).strip()

    @property
    def kurulum(self):
        """The install folder, as Windows and as Linux see it."""
        w = ntpath.join(self.localappdata, "TavrinelZebraAjani")
        return w, self.unix_yolu(w)

    # ---- the agent ------------------------------------------------------------
    def ajan_bekle(self, exe, sure=60):
        """Waits until the agent of that program answers on the port; returns its health report."""
        son = time.monotonic() + sure
        while time.monotonic() < son:
            if destek.port_acik_mi():
                try:
                    rapor = destek.istek("GET", "/saglik", sure=5).json()
                except (OSError, ValueError):
                    rapor = {}
                self.assertIn(rapor.get("exe"), (None, exe), "another agent holds the port")
                if rapor.get("exe") == exe:
                    return rapor
            time.sleep(0.2)
        raise AssertionError("no agent answered from " + exe)

    def ajanlari_durdur(self):
        # The prefix is ours alone: ending every process in it ends the agents.
        self.calistir(["wineserver", "-k"])
        for s in self.surecler:
            s.wait(timeout=30)
        self.surecler = []
        destek.port_bosalsin()

    def yeni_paket(self):
        """A package of the next version with the same program; its path."""
        (_, msi_surumu) = pd.surum_sayilari(self.surum)
        a, b, c = msi_surumu.split(".")
        yeni_surum = "%s.%s.%d" % (a, b, int(c) + 1)
        yeni_msi = os.path.join(self.klasor, "TavrinelZebraAjani-%s.msi" % yeni_surum)
        if not os.path.exists(yeni_msi):
            kod, metin = self.calistir([os.path.join(pd.KOK, "scripts", "msi"), self.exe, yeni_surum, yeni_msi])
            self.assertEqual(kod, 0, metin)
        return yeni_msi

    def run_komutunu_baslat(self, ortam):
        """Starts what the logon entry names, the way a logon would."""
        komut = self.reg_degeri(RUN_ANAHTARI, "TavrinelZebraAjani")
        # Quoted: the user's folder may hold blanks ("C:\Users\Ali Veli").
        self.assertTrue(komut.startswith('"') and komut.endswith('"'), komut)
        self.surecler.append(subprocess.Popen(["wine", komut[1:-1]], env=ortam, stdin=subprocess.DEVNULL,
                                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        return komut[1:-1]

    def setUp(self):
        self.surecler = []
        destek.port_bosalsin()

    def tearDown(self):
        self.ajanlari_durdur()

    # ---- tests ----------------------------------------------------------------
    def test_install_starts_the_agent_at_once_and_removal_leaves_nothing(self):
        w_klasor, klasor = self.kurulum
        w_exe = ntpath.join(w_klasor, PROGRAM)

        self.msiexec("/i", self.msi)
        with open(os.path.join(klasor, PROGRAM), "rb") as kurulan, open(self.exe, "rb") as yapilan:
            self.assertEqual(kurulan.read(), yapilan.read())
        self.assertEqual(self.reg_degeri(RUN_ANAHTARI, "TavrinelZebraAjani"), '"%s"' % w_exe)
        self.assertIsNone(self.reg_degeri(ORTAM_ANAHTARI, "TVR_GUNCELLEME"))

        # The installer starts the agent at once, not only at the next logon.
        rapor = self.ajan_bekle(w_exe)
        self.assertEqual(rapor["surum"], self.surum)
        self.ajanlari_durdur()

        ortam = dict(self.ortam, TVR_GUNCELLEME="0")
        self.assertEqual(self.run_komutunu_baslat(ortam), w_exe)
        self.ajan_bekle(w_exe)
        self.ajanlari_durdur()
        # What the agent leaves beside itself: its log, the log's previous
        # generation, and the side files of an update.
        self.assertTrue(os.path.isfile(os.path.join(klasor, "ajan.log")))
        shutil.copy2(os.path.join(klasor, "ajan.log"), os.path.join(klasor, "ajan.log.1"))
        for ek in (".eski", ".yeni"):
            shutil.copy2(self.exe, os.path.join(klasor, PROGRAM + ek))

        self.msiexec("/x", self.msi)
        self.assertFalse(os.path.exists(klasor), os.listdir(klasor) if os.path.isdir(klasor) else "")
        self.assertIsNone(self.reg_degeri(RUN_ANAHTARI, "TavrinelZebraAjani"))

    def test_updates_off_reaches_the_agent_through_the_registry_and_survives_an_upgrade(self):
        w_klasor, klasor = self.kurulum
        w_exe = ntpath.join(w_klasor, PROGRAM)

        self.msiexec("/i", self.msi, "TVR_GUNCELLEME=0")
        self.assertEqual(self.reg_degeri(ORTAM_ANAHTARI, "TVR_GUNCELLEME"), "0")
        # Not started by the installer: it would not have the switch yet.
        time.sleep(3)
        self.assertFalse(os.path.exists(os.path.join(klasor, "ajan.log")))
        self.assertFalse(destek.port_acik_mi())

        # Started as at logon, with nothing in the Linux environment: the
        # switch reaches the agent from the user's registry environment.
        self.run_komutunu_baslat(self.ortam)
        rapor = self.ajan_bekle(w_exe)
        self.assertTrue(rapor["son_guncelleme_kontrolu"].endswith(" kapali"), rapor)
        self.ajanlari_durdur()

        # A newer package replaces this one and keeps the switch.
        yeni_msi = self.yeni_paket()
        self.msiexec("/i", yeni_msi)
        self.assertEqual(self.reg_degeri(ORTAM_ANAHTARI, "TVR_GUNCELLEME"), "0")
        self.assertEqual(self.reg_degeri(RUN_ANAHTARI, "TavrinelZebraAjani"), '"%s"' % w_exe)
        self.assertTrue(os.path.isfile(os.path.join(klasor, PROGRAM)))

        # Removing the newer one removes everything: had the upgrade left
        # the older product installed, it would still hold the files.
        self.msiexec("/x", yeni_msi)
        self.assertFalse(os.path.exists(klasor))
        self.assertIsNone(self.reg_degeri(RUN_ANAHTARI, "TavrinelZebraAjani"))
        self.assertIsNone(self.reg_degeri(ORTAM_ANAHTARI, "TVR_GUNCELLEME"))


    def test_upgrade_over_a_running_agent_closes_it_first(self):
        """An upgrade over a running agent: Windows Installer's Restart
        Manager asks the agent's window to close before it replaces the
        files. Wine's msiexec asks nothing, so the helper built beside the
        agent sends what Restart Manager sends (WM_QUERYENDSESSION with
        ENDSESSION_CLOSEAPP, then WM_ENDSESSION); the package is installed
        once the old agent is gone, and the agent it starts serves."""
        kapatici = os.path.join(pd.WINDOWS_YAPISI, "tvr_pencere_kapat.exe")
        if not os.path.isfile(kapatici):
            self.skipTest("not built: " + kapatici)
        w_klasor, klasor = self.kurulum
        w_exe = ntpath.join(w_klasor, PROGRAM)
        log_yolu = os.path.join(klasor, "ajan.log")

        self.msiexec("/i", self.msi)
        self.ajan_bekle(w_exe)
        kod, metin = self.calistir(["wine", kapatici, "TavrinelZebraAjani", "oturum"])
        self.assertEqual(kod, 0, "the helper could not ask the agent's window: " + metin)
        destek.port_bosalsin()
        with open(log_yolu, encoding="utf-8", errors="replace") as f:
            oncesi = [s[20:] for s in f.read().splitlines()]
        self.assertEqual(oncesi.count("kapanma istegi - ajan kapaniyor"), 1, oncesi)

        self.msiexec("/i", self.yeni_paket())
        self.ajan_bekle(w_exe)
        with open(log_yolu, encoding="utf-8", errors="replace") as f:
            sonrasi = [s[20:] for s in f.read().splitlines()]
        # The old agent's lines, then the new agent's start: had the old one
        # still held the port, the new one would have ended with 9.
        self.assertEqual(sonrasi[:len(oncesi)], oncesi)
        yeniler = sonrasi[len(oncesi):]
        self.assertTrue(any(s.startswith("Tavrinel Zebra ajani ") for s in yeniler), sonrasi)
        self.assertNotIn("ajan zaten calisiyor - bu kopya kapaniyor", yeniler)


if __name__ == "__main__":
    unittest.main()
