"""The systemd user unit of the Linux agent: systemd accepts it as written,
with the real agent at the install location it names, and its restart rules
do what the agent's exit codes need."""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import paket_destek as pd

BIRIM = pd.SYSTEMD_BIRIMI
AJAN = os.environ.get("TVR_AJAN", "")
# Where administrators are told to put the program, below the user's home.
KURULUM_YERI = ".local/lib/tavrinel/TavrinelZebraAjani"


def durumlar(servis, ad):
    """Exit statuses listed under a setting: numbers and signal names."""
    sonuc = set()
    for deger in servis.get(ad, []):
        for parca in deger.split():
            sonuc.add(int(parca) if parca.isdigit() else parca)
    return sonuc


class SystemdBirimi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.servis = pd.birimi_oku(BIRIM)["Service"]

    @unittest.skipUnless(AJAN, "TVR_AJAN is not set")
    def test_systemd_analyze_verifies_the_unit_against_the_installed_program(self):
        ev = tempfile.mkdtemp(prefix="tvr-birim-")
        try:
            hedef = os.path.join(ev, KURULUM_YERI)
            os.makedirs(os.path.dirname(hedef))
            shutil.copy2(AJAN, hedef)
            calisma = os.path.join(ev, "calisma")
            os.mkdir(calisma, 0o700)
            ortam = dict(os.environ, HOME=ev, XDG_RUNTIME_DIR=calisma)
            s = subprocess.run(["systemd-analyze", "--user", "verify", BIRIM], env=ortam,
                               capture_output=True, text=True, timeout=120)
            # verify exits 0 even when it ignored a line it could not parse,
            # so anything it says counts as a failure.
            self.assertEqual((s.returncode, s.stdout + s.stderr), (0, ""))

            # And it does look at the program: without it in place it refuses.
            os.remove(hedef)
            s = subprocess.run(["systemd-analyze", "--user", "verify", BIRIM], env=ortam,
                               capture_output=True, text=True, timeout=120)
            self.assertIn(hedef, s.stdout + s.stderr)
        finally:
            shutil.rmtree(ev, ignore_errors=True)

    def test_unit_starts_the_program_under_the_supervisor_with_updates_on(self):
        ortam = " ".join(self.servis.get("Environment", [])).split()
        self.assertIn("TVR_BEKCI=1", ortam)
        # Updates stay on unless the administrator adds a drop-in.
        self.assertFalse([o for o in ortam if o.startswith("TVR_GUNCELLEME=")])
        self.assertEqual(self.servis["ExecStart"], ["%h/" + KURULUM_YERI])

    def test_restart_follows_the_agents_exit_codes(self):
        # What systemd does when the main process ends, by its documented
        # rules: an end is clean when it is exit code 0, SIGHUP, SIGINT,
        # SIGTERM or SIGPIPE, or listed in SuccessExitStatus=; Restart=
        # decides from that, except that RestartPreventExitStatus= and
        # RestartForceExitStatus= override it for the statuses they list.
        s = self.servis
        basari = durumlar(s, "SuccessExitStatus")
        onle = durumlar(s, "RestartPreventExitStatus")
        zorla = durumlar(s, "RestartForceExitStatus")
        self.assertFalse(onle & zorla)
        kural = s.get("Restart", ["no"])[-1]

        def sonuc(durum):
            temiz = durum in (0, "SIGHUP", "SIGINT", "SIGTERM", "SIGPIPE") or durum in basari
            if durum in onle:
                yeniden = False
            elif durum in zorla:
                yeniden = True
            else:
                yeniden = {"always": True, "on-failure": not temiz,
                           "on-abnormal": isinstance(durum, str) and not temiz,
                           "on-success": temiz}.get(kural, False)
            return yeniden, not temiz

        tablo = [
            # status, restarted, unit marked failed
            (3, True, False),           # updated itself: start the new build
            (9, False, False),          # another copy serves the port: leave it be
            (1, True, True),            # port held by another program, serving failed
            ("SIGKILL", True, True),    # killed (out of memory, a crash)
            ("SIGSEGV", True, True),
            ("SIGTERM", False, False),  # systemctl stop
        ]
        for durum, yeniden, hatali in tablo:
            with self.subTest(durum=durum):
                self.assertEqual(sonuc(durum), (yeniden, hatali))

    def test_restart_loop_is_bounded(self):
        birim = pd.birimi_oku(BIRIM)["Unit"]
        aralik = int(birim["StartLimitIntervalSec"][-1])
        adet = int(birim["StartLimitBurst"][-1])
        bekleme = int(self.servis["RestartSec"][-1])
        # Within the interval the burst must be reachable, or a program that
        # fails at once would be restarted for ever.
        self.assertLess(adet * bekleme, aralik)


if __name__ == "__main__":
    unittest.main()
