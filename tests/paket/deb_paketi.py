"""The Debian package of the Linux agent: scripts/deb makes it from the
built agent, lintian finds nothing to say about it, and it installs, runs
under a user's systemd instance and answers on the port, then purges
without leaving a file behind. Installs on this machine (dpkg -i, as root)
and starts the agent on the shared port, so it runs under the port lock."""
import gzip
import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import paket_destek as pd

AJAN = os.environ.get("TVR_AJAN", "")
CALISMA = os.environ.get("TVR_CALISMA", "")
PAKET = "tavrinel-zebra-ajani"
PROGRAM = "/usr/lib/%s/TavrinelZebraAjani" % PAKET
BIRIM = "/usr/lib/systemd/user/%s.service" % PAKET
KULLANICI = "nobody"


def calistir(*komut, **kw):
    return subprocess.run(komut, capture_output=True, text=True, timeout=kw.pop("timeout", 300), **kw)


# Another package manager run (unattended upgrades, a second apt-get) may
# hold dpkg's lock for a while; dpkg itself fails at once then.
DPKG_KILIT_SURESI = 300


def dpkg(*arg, kilit_suresi=DPKG_KILIT_SURESI):
    """dpkg with `arg`, run again every 2 s while another process holds its
    frontend or database lock, for at most `kilit_suresi` seconds."""
    son = time.monotonic() + kilit_suresi
    while True:
        s = calistir("dpkg", *arg)
        if s.returncode == 0 or "locked by another process" not in s.stderr or time.monotonic() > son:
            return s
        time.sleep(2)


# The health probe, run as the agent's user: the agent serves the programs of
# its own user only, and refuses root's.
SAGLIK = r"""
import json, sys, time, urllib.request
son, hata = time.monotonic() + float(sys.argv[1]), None
while time.monotonic() < son:
    try:
        with urllib.request.urlopen("http://127.0.0.1:9110/saglik", timeout=5) as y:
            print(json.dumps([y.status, json.loads(y.read())]))
            sys.exit(0)
    except OSError as h:
        hata = h
        time.sleep(0.2)
sys.exit("/saglik did not answer: %s" % hata)
"""


def saglik(uid, gid, sure=30):
    """The agent's health report as user `uid` sees it, once it answers
    within `sure` seconds."""
    s = calistir("setpriv", "--reuid=%d" % uid, "--regid=%d" % gid, "--clear-groups",
                 "python3", "-c", SAGLIK, str(sure), timeout=sure + 30)
    if s.returncode != 0:
        raise AssertionError(s.stderr)
    return tuple(json.loads(s.stdout))


def port_bos_mu():
    """Nothing listens on the agent's port: a connection is refused."""
    try:
        with socket.create_connection(("127.0.0.1", 9110), timeout=2):
            return False
    except OSError:
        return True


class KullaniciSystemd:
    """A systemd user instance of KULLANICI, as at a login. The machine may
    not have been booted with systemd (containers, CI), which the user
    instance refuses: it runs in a mount namespace of its own where
    /run/systemd/system exists, in a cgroup delegated to the user."""

    BETIK = r"""
set -e
mount -t tmpfs tmpfs /run/systemd
mkdir /run/systemd/system
for h in "$@"; do
  mkdir "$h"
  chown -R "$TVR_UID" "$h"
  echo $$ > "$h/cgroup.procs"
done
exec setpriv --reuid="$TVR_UID" --regid="$TVR_GID" --clear-groups \
  env -i HOME="$TVR_EV" USER=%s XDG_RUNTIME_DIR="$TVR_RUN" PATH=/usr/bin:/bin /lib/systemd/systemd --user
""" % KULLANICI

    def __init__(self, klasor):
        os.chmod(klasor, 0o755)  # the user reaches its home and runtime folders through it
        g = pwd.getpwnam(KULLANICI)
        self.uid, self.gid = g.pw_uid, g.pw_gid
        self.ev = os.path.join(klasor, "ev")
        self.run = os.path.join(klasor, "run")
        for d in (self.ev, self.run):
            os.makedirs(d)
            os.chown(d, self.uid, self.gid)
            os.chmod(d, 0o700)
        ad = "tvr-deb-%d" % os.getpid()
        self.cgruplar = []
        for kok in ("/sys/fs/cgroup/unified", "/sys/fs/cgroup/systemd", "/sys/fs/cgroup"):
            if os.path.exists(os.path.join(kok, "cgroup.procs")):
                self.cgruplar.append(os.path.join(kok, ad))
        self.gunluk = open(os.path.join(klasor, "systemd.log"), "w")
        ortam = dict(os.environ, TVR_UID=str(self.uid), TVR_GID=str(self.gid), TVR_EV=self.ev,
                     TVR_RUN=self.run)
        self.surec = subprocess.Popen(["unshare", "-m", "--propagation", "private", "sh", "-c", self.BETIK,
                                       "sh", *self.cgruplar], env=ortam, stdin=subprocess.DEVNULL,
                                      stdout=self.gunluk, stderr=subprocess.STDOUT)
        son = time.monotonic() + 60
        while self.systemctl("is-system-running").stdout.strip() not in ("running", "degraded"):
            if self.surec.poll() is not None or time.monotonic() > son:
                self.kapat()
                raise AssertionError("the systemd user instance did not start: %s" % self.log())
            time.sleep(0.2)

    def log(self):
        with open(self.gunluk.name) as f:
            return f.read()

    def systemctl(self, *args):
        """systemctl --user of that user, in the instance's namespace."""
        return calistir("nsenter", "-t", str(self.surec.pid), "-m",
                        "setpriv", "--reuid=%d" % self.uid, "--regid=%d" % self.gid, "--clear-groups",
                        "env", "-i", "HOME=" + self.ev, "XDG_RUNTIME_DIR=" + self.run, "PATH=/usr/bin:/bin",
                        "systemctl", "--user", "--no-pager", *args, timeout=120)

    def kapat(self):
        if self.surec.poll() is None:
            self.systemctl("exit")
            try:
                self.surec.wait(30)
            except subprocess.TimeoutExpired:
                self.surec.kill()
                self.surec.wait()
        self.gunluk.close()
        # The delegated cgroups, deepest first, once their processes are gone.
        for cg in self.cgruplar:
            for dizin, _, _ in sorted(os.walk(cg), key=lambda x: -x[0].count("/")):
                try:
                    os.rmdir(dizin)
                except OSError:
                    pass


@unittest.skipUnless(AJAN and CALISMA, "TVR_AJAN and TVR_CALISMA are not set")
class DebPaketi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.surum = pd.yapi_ayari(os.path.dirname(AJAN), "TVR_SURUM")
        cls.klasor = os.path.join(CALISMA, "deb")
        shutil.rmtree(cls.klasor, ignore_errors=True)
        s = calistir(os.path.join(pd.KOK, "scripts", "deb"), AJAN, cls.surum, cls.klasor)
        if s.returncode != 0:
            raise AssertionError("scripts/deb: " + s.stderr)
        cls.deb = s.stdout.strip()
        cls.acik = os.path.join(cls.klasor, "acik")
        subprocess.run(["dpkg-deb", "-R", cls.deb, cls.acik], check=True)

    def alan(self, ad):
        s = calistir("dpkg-deb", "-f", self.deb, ad)
        return s.stdout.strip()

    def test_package_is_named_by_its_version_and_its_files_are_owned_by_root_with_the_right_modes(self):
        self.assertEqual(os.path.basename(self.deb), "%s_%s_amd64.deb" % (PAKET, self.surum))
        self.assertEqual(self.alan("Version"), self.surum)
        s = calistir("dpkg-deb", "-c", self.deb)
        dosyalar = {}
        for satir in s.stdout.splitlines():
            parca = satir.split()
            dosyalar[parca[5].lstrip(".")] = (parca[0], parca[1])
        # Every file root's, the program executable, the rest readable.
        self.assertEqual(dosyalar[PROGRAM], ("-rwxr-xr-x", "root/root"))
        for yol in (BIRIM, "/usr/share/doc/%s/copyright" % PAKET, "/usr/share/doc/%s/changelog.gz" % PAKET):
            self.assertEqual(dosyalar[yol], ("-rw-r--r--", "root/root"), yol)
        with gzip.open(os.path.join(self.acik, "usr/share/doc/%s/changelog.gz" % PAKET), "rt") as f:
            self.assertTrue(f.readline().startswith("%s (%s) unstable;" % (PAKET, self.surum)))

    def test_package_depends_on_the_c_library_only_and_recommends_libcups(self):
        # Linked against the C library only; libcups is opened when first
        # needed, so it is recommended, and libcurl and libcrypto (updates,
        # which the packaged unit switches off) are not asked for at all.
        bagimli = self.alan("Depends")
        self.assertRegex(bagimli, r"^libc6 \(>= [0-9.]+\)$")
        self.assertEqual(self.alan("Recommends"), "libcups2")
        for ad in ("Depends", "Recommends", "Suggests"):
            self.assertNotRegex(self.alan(ad), "libcurl|libssl|libstdc")

    def test_packaged_unit_is_the_hand_installed_one_with_updates_off(self):
        servis = pd.birimi_oku(os.path.join(self.acik, BIRIM.lstrip("/")))["Service"]
        self.assertEqual(servis["ExecStart"], [PROGRAM])
        ortam = " ".join(servis["Environment"]).split()
        self.assertIn("TVR_GUNCELLEME=0", ortam)
        self.assertIn("TVR_BEKCI=1", ortam)
        # The rest is the unit administrators install by hand.
        elle = pd.birimi_oku(pd.SYSTEMD_BIRIMI)
        paketteki = pd.birimi_oku(os.path.join(self.acik, BIRIM.lstrip("/")))
        for bolum in elle:
            for ad, deger in elle[bolum].items():
                if ad not in ("ExecStart", "Environment"):
                    self.assertEqual(paketteki[bolum][ad], deger, ad)

    def test_lintian_reports_no_error_warning_or_info(self):
        s = calistir("lintian", "--fail-on", "error,warning,info", "--display-info", self.deb, timeout=600)
        self.assertEqual(s.returncode, 0, s.stdout + s.stderr)
        self.assertNotRegex(s.stdout, r"(?m)^[EWI]:", s.stdout)

    def test_package_installs_serves_under_a_users_systemd_and_purges_to_the_last_file(self):
        if calistir("dpkg-query", "-W", PAKET).returncode == 0:
            self.skipTest("%s is already installed on this machine" % PAKET)
        if not port_bos_mu():
            self.fail("something already answers on 127.0.0.1:9110")
        onceki = self.dosya_listesi()
        s = dpkg("-i", self.deb)
        try:
            self.assertEqual(s.returncode, 0, s.stdout + s.stderr)
            self.assertTrue(os.access(PROGRAM, os.X_OK))
            # A user enables it for themselves and starts it at once; or the
            # administrator enables it for every user, and it starts with
            # the user's next systemd instance (at the next login).
            for yol in ("kullanici", "genel"):
                with self.subTest(etkinlestirme=yol):
                    self.calistir_ve_durdur(yol)
        finally:
            s = dpkg("--purge", PAKET)
        self.assertEqual(s.returncode, 0, s.stdout + s.stderr)
        self.assertNotEqual(calistir("dpkg-query", "-W", PAKET).returncode, 0)
        self.assertEqual(self.dosya_listesi(), onceki)

    def calistir_ve_durdur(self, yol):
        if yol == "genel":
            s = calistir("systemctl", "--global", "enable", PAKET)
            self.assertEqual(s.returncode, 0, s.stderr)
        sd = KullaniciSystemd(tempfile.mkdtemp(prefix="tvr-deb-", dir=self.klasor))
        try:
            if yol == "kullanici":
                s = sd.systemctl("enable", "--now", PAKET)
                self.assertEqual(s.returncode, 0, s.stderr)
            durum, rapor = saglik(sd.uid, sd.gid)
            self.assertEqual(durum, 200)
            self.assertEqual((rapor["surum"], rapor["exe"]), (self.surum, PROGRAM))
            # The package manager updates it: the agent never tries.
            self.assertIn("kapali", rapor["son_guncelleme_kontrolu"])
            s = sd.systemctl("show", "-p", "MainPID", "-p", "ActiveState", PAKET)
            self.assertIn("ActiveState=active", s.stdout)
            pid = int(s.stdout.split("MainPID=")[1].split()[0])
            with open("/proc/%d/status" % pid) as f:
                uid = [x for x in f if x.startswith("Uid:")][0].split()[1]
            self.assertEqual(int(uid), sd.uid)  # the user's own agent
            s = sd.systemctl(*(("disable", "--now") if yol == "kullanici" else ("stop",)), PAKET)
            self.assertEqual(s.returncode, 0, s.stderr)
            son = time.monotonic() + 30
            while not port_bos_mu() and time.monotonic() < son:
                time.sleep(0.2)
            self.assertTrue(port_bos_mu(), "the agent still answers after systemctl stop")
        finally:
            sd.kapat()
            if yol == "genel":
                s = calistir("systemctl", "--global", "disable", PAKET)
                self.assertEqual(s.returncode, 0, s.stderr)

    @staticmethod
    def dosya_listesi():
        """What lies where the package puts anything."""
        sonuc = set()
        for kok in ("/usr/lib/" + PAKET, "/usr/lib/systemd/user", "/usr/share/doc/" + PAKET,
                    "/usr/share/lintian/overrides", "/etc/systemd/user"):
            for dizin, altlar, dosyalar in os.walk(kok):
                sonuc.update(os.path.join(dizin, a) for a in altlar + dosyalar)
            if os.path.exists(kok):
                sonuc.add(kok)
        return sonuc


if __name__ == "__main__":
    unittest.main(verbosity=2)
