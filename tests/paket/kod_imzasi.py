"""Authenticode: the Windows build signed with a test code-signing
certificate (TVR_KOD_IMZASI), and `scripts/sign-release authenticode` for
files built elsewhere. The signed build is made once, beside the build under
test (`python3 tests/paket/kod_imzasi.py derle`, into TVR_IMZALI_YAPI, with the
certificate and the build's output in TVR_KOD_IMZASI_KLASORU);
the process suite and the MSI installation run against it from their own
ctest entries."""
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import kod_imzasi_destek as kid
import paket_destek as pd
from pe_kaynaklari import RT_VERSION, PeDosyasi, SurumBilgisi

KLASOR = os.environ.get("TVR_KOD_IMZASI_KLASORU", "")
YAPI = os.environ.get("TVR_IMZALI_YAPI", "")
SERTIFIKA = os.path.join(KLASOR, "sertifika")
DERLEME_KAYDI = os.path.join(KLASOR, "derleme.log")
PROGRAM = "TavrinelZebraAjani.exe"
# No RFC 3161 server is reachable from the test machines; one named here
# (e.g. a company's own) is used for the time-stamp check.
ZAMAN_DAMGASI = os.environ.get("TVR_TEST_ZAMAN_DAMGASI", "")
SIGN_RELEASE = os.path.join(pd.KOK, "scripts", "sign-release")


def imzali_yapiyi_derle():
    """The Windows build with the test certificate, in YAPI; its output goes
    to DERLEME_KAYDI."""
    s = kid.hazirla(SERTIFIKA)
    secenekler = ["-DTVR_KOD_IMZASI=" + s.p12, "-DTVR_ZAMAN_DAMGASI=" + ZAMAN_DAMGASI, "-DTVR_TESTLER=OFF"]
    # The compiler launcher (ccache) of the Windows build under test.
    for ad in ("CMAKE_CXX_COMPILER_LAUNCHER", "CMAKE_C_COMPILER_LAUNCHER"):
        try:
            deger = pd.yapi_ayari(pd.WINDOWS_YAPISI, ad)
        except (LookupError, OSError):
            continue
        if deger:
            secenekler.append("-D%s=%s" % (ad, deger))
    with open(DERLEME_KAYDI, "w") as kayit:
        sonuc = subprocess.run([os.path.join(pd.KOK, "scripts", "build"), "windows", YAPI, *secenekler],
                               env=dict(os.environ, TVR_KOD_IMZASI_PAROLASI=s.parola),
                               stdin=subprocess.DEVNULL, stdout=kayit, stderr=subprocess.STDOUT)
    if sonuc.returncode != 0:
        with open(DERLEME_KAYDI, errors="replace") as f:
            sys.stderr.write(f.read()[-8000:])
        sys.exit("the signed build failed (%d); its output: %s" % (sonuc.returncode, DERLEME_KAYDI))


def oku(yol):
    with open(yol, "rb") as f:
        return f.read()


def urun_adi(exe):
    """ProductName of the program's version resource."""
    bilgi = SurumBilgisi(PeDosyasi(exe).kaynak(RT_VERSION, 1))
    (metinler,) = bilgi.metinler.values()
    return metinler["ProductName"]


def imzasi_var_mi(dosya):
    """Whether the program or MSI carries an Authenticode signature at all."""
    with tempfile.TemporaryDirectory() as k:
        return subprocess.run(["osslsigncode", "extract-signature", "-in", dosya, "-out", os.path.join(k, "imza")],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def sertifika_tablosu(veri):
    """(offset, size) of a PE file's certificate table, where Authenticode
    puts its signature: data directory 4 of the PE32+ optional header."""
    pe = struct.unpack_from("<I", veri, 0x3C)[0]
    assert veri[pe:pe + 4] == b"PE\0\0" and struct.unpack_from("<H", veri, pe + 24)[0] == 0x20B
    return struct.unpack_from("<II", veri, pe + 24 + 112 + 4 * 8)


def msi_icindeki_program(msi, klasor):
    subprocess.run(["msiextract", "-C", klasor, msi], check=True, stdout=subprocess.DEVNULL)
    for kok, _, dosyalar in os.walk(klasor):
        if PROGRAM in dosyalar:
            return os.path.join(kok, PROGRAM)
    raise AssertionError("no %s in %s" % (PROGRAM, msi))


@unittest.skipUnless(KLASOR and YAPI and pd.WINDOWS_YAPISI,
                     "TVR_KOD_IMZASI_KLASORU, TVR_IMZALI_YAPI or TVR_WINDOWS_YAPISI is not set")
class ImzaliYapi(unittest.TestCase):
    """The Windows build made with TVR_KOD_IMZASI."""

    @classmethod
    def setUpClass(cls):
        cls.sertifika = kid.hazirla(SERTIFIKA)
        surum = pd.yapi_ayari(YAPI, "TVR_SURUM")
        cls.exe = os.path.join(YAPI, PROGRAM)
        cls.msi = os.path.join(YAPI, "TavrinelZebraAjani-%s.msi" % surum)
        cls.imzasiz_exe = os.path.join(pd.WINDOWS_YAPISI, PROGRAM)
        cls.imzasiz_msi = os.path.join(pd.WINDOWS_YAPISI, "TavrinelZebraAjani-%s.msi"
                                       % pd.yapi_ayari(pd.WINDOWS_YAPISI, "TVR_SURUM"))
        cls.klasor = tempfile.mkdtemp(prefix="kod-imzasi-", dir=os.environ.get("TVR_CALISMA") or None)
        # A CA that signed nothing here: verifying against it must fail.
        cls.yabanci_ca = kid.ca_yap(os.path.join(cls.klasor, "yabanci"), "Yabanci CA")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.klasor, ignore_errors=True)

    def test_program_and_package_verify_against_the_test_ca_only(self):
        ad = urun_adi(self.exe)
        self.assertEqual(ad, "Tavrinel Zebra Ajani")
        for dosya in (self.exe, self.msi):
            with self.subTest(dosya=os.path.basename(dosya)):
                kod, cikti = kid.dogrula(dosya, self.sertifika.ca)
                self.assertEqual(kod, 0, cikti)
                self.assertIn("Signature verification: ok", cikti)
                self.assertIn("Text description: " + ad, cikti)
                self.assertRegex(cikti, r"Message digest algorithm\s*:\s*SHA256")
                self.assertIn("Subject: /O=Tavrinel/CN=Tavrinel Test Yayinci", cikti)
                # Time-stamped only when the build was given a server.
                self.assertEqual("Timestamp is not available" in cikti, not ZAMAN_DAMGASI, cikti)
                kod, cikti = kid.dogrula(dosya, self.yabanci_ca)
                self.assertNotEqual(kod, 0, cikti)

    def test_a_changed_byte_fails_verification(self):
        veri = oku(self.exe)
        tablo, boyut = sertifika_tablosu(veri)
        self.assertEqual(tablo + boyut, len(veri))
        yerler = [
            ("code", len(veri) // 4),
            ("product name", veri.index("Tavrinel Zebra Ajani".encode("utf-16-le"))),
            ("last signed byte", tablo - 1),
        ]
        for ad, yer in yerler:
            with self.subTest(ad=ad):
                oynanmis = bytearray(veri)
                oynanmis[yer] ^= 0x01
                yol = os.path.join(self.klasor, "oynanmis.exe")
                with open(yol, "wb") as f:
                    f.write(oynanmis)
                kod, cikti = kid.dogrula(yol, self.sertifika.ca)
                self.assertNotEqual(kod, 0, cikti)

    def test_the_package_holds_the_signed_program(self):
        # The program was signed before the MSI was made from it.
        icerik = msi_icindeki_program(self.msi, os.path.join(self.klasor, "msi"))
        self.assertEqual(oku(icerik), oku(self.exe))

    def test_without_a_certificate_the_build_signs_nothing(self):
        for dosya in (self.imzasiz_exe, self.imzasiz_msi, self.exe, self.msi):
            with self.subTest(dosya=dosya):
                self.assertEqual(imzasi_var_mi(dosya), dosya in (self.exe, self.msi))

    def test_the_password_is_in_no_file_or_command_of_the_build(self):
        parola = self.sertifika.parola.encode()
        for kok, klasorler, dosyalar in os.walk(YAPI):
            for ad in dosyalar:
                yol = os.path.join(kok, ad)
                if os.path.isfile(yol) and not os.path.islink(yol):
                    self.assertNotIn(parola, oku(yol), yol)
        self.assertNotIn(parola, oku(DERLEME_KAYDI))
        komutlar = subprocess.run(["ninja", "-C", YAPI, "-t", "commands"], check=True,
                                  stdout=subprocess.PIPE, text=True).stdout
        self.assertNotIn(self.sertifika.parola, komutlar)
        # Both signatures are made by the shared script, which is given the
        # certificate and reads the password from its environment.
        imzalayan = [k for k in komutlar.splitlines() if os.path.join("scripts", "authenticode") in k]
        self.assertEqual(len(imzalayan), 2, komutlar)
        self.assertTrue(imzalayan[0].endswith(PROGRAM), imzalayan[0])
        self.assertTrue(imzalayan[1].endswith(os.path.basename(self.msi)), imzalayan[1])
        for komut in imzalayan:
            self.assertIn(self.sertifika.p12, komut)
            self.assertIn("TVR_ZAMAN_DAMGASI=%s " % ZAMAN_DAMGASI, komut)


# Stands in for osslsigncode on PATH: writes down how it was called, what it
# found of the password file, and which command lines on the machine hold the
# password at that moment; then runs the real one.
KAYDEDICI = r"""#!/usr/bin/env python3
import json, os, stat, sys
a = sys.argv[1:]
k = {"argv": a}
if "-readpass" in a:
    yol = a[a.index("-readpass") + 1]
    k["parola_dosyasi"] = yol
    k["kip"] = stat.S_IMODE(os.stat(yol).st_mode)
    k["klasor_kipi"] = stat.S_IMODE(os.stat(os.path.dirname(yol)).st_mode)
parola = os.environ.get("TVR_KOD_IMZASI_PAROLASI", "").encode()
k["parolali_komutlar"] = []
if parola:
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if parola in f.read():
                    k["parolali_komutlar"].append(pid)
        except OSError:
            pass
with open(os.environ["TVR_TEST_KAYIT"], "a") as f:
    f.write(json.dumps(k) + "\n")
os.execv(os.environ["TVR_TEST_OSSLSIGNCODE"], ["osslsigncode"] + a)
"""


def guncelleme_imzasi_komutu(anahtar, dosya):
    """`sign-release sign` for a file published as 2.1."""
    return [SIGN_RELEASE, "sign", anahtar, dosya, "2.1"]


@unittest.skipUnless(pd.WINDOWS_YAPISI, "TVR_WINDOWS_YAPISI is not set")
class ElleImzalama(unittest.TestCase):
    """`scripts/sign-release authenticode` on an unsigned build's program
    and on packages made from it, as a release signed on another machine
    is."""

    @classmethod
    def setUpClass(cls):
        cls.klasor = tempfile.mkdtemp(prefix="kod-imzasi-", dir=os.environ.get("TVR_CALISMA") or None)
        cls.sertifika = kid.hazirla(os.path.join(cls.klasor, "sertifika"))
        cls.exe = os.path.join(pd.WINDOWS_YAPISI, PROGRAM)
        bin_klasoru = os.path.join(cls.klasor, "bin")
        os.makedirs(bin_klasoru)
        with open(os.path.join(bin_klasoru, "osslsigncode"), "w") as f:
            f.write(KAYDEDICI)
        os.chmod(os.path.join(bin_klasoru, "osslsigncode"), 0o755)
        cls.ortam = dict(os.environ, PATH=bin_klasoru + os.pathsep + os.environ["PATH"],
                         TVR_TEST_OSSLSIGNCODE=shutil.which("osslsigncode"),
                         TVR_KOD_IMZASI_PAROLASI=cls.sertifika.parola, TVR_ZAMAN_DAMGASI="")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.klasor, ignore_errors=True)

    def setUp(self):
        self.is_klasoru = tempfile.mkdtemp(dir=self.klasor)

    def kopya(self, kaynak, ad=None):
        yol = os.path.join(self.is_klasoru, ad or os.path.basename(kaynak))
        shutil.copyfile(kaynak, yol)
        return yol

    def imzala(self, *dosyalar, **ortam):
        """sign-release authenticode: (exit code, its error output, the
        recorded `osslsigncode sign` calls)."""
        kayit = os.path.join(self.is_klasoru, "kayit.jsonl")
        if os.path.exists(kayit):
            os.remove(kayit)
        s = subprocess.run([SIGN_RELEASE, "authenticode", self.sertifika.p12, *dosyalar],
                           env=dict(self.ortam, TVR_TEST_KAYIT=kayit, **ortam),
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        cagrilar = []
        if os.path.exists(kayit):
            with open(kayit) as f:
                cagrilar = [c for c in map(json.loads, f) if c["argv"][:1] == ["sign"]]
        return s.returncode, s.stdout, cagrilar

    def test_a_release_signs_the_program_then_its_package(self):
        # What the README's publishing steps do: the program, the MSI made
        # from the signed program, the MSI; one call each.
        exe = self.kopya(self.exe)
        msi = os.path.join(self.is_klasoru, "TavrinelZebraAjani-2.2.msi")
        kod, cikti, cagrilar = self.imzala(exe)
        self.assertEqual(kod, 0, cikti)
        subprocess.run([os.path.join(pd.KOK, "scripts", "msi"), exe, "2.2", msi], check=True)
        kod, cikti, msi_cagrilari = self.imzala(msi)
        self.assertEqual(kod, 0, cikti)
        cagrilar += msi_cagrilari
        for dosya in (exe, msi):
            kod, dogrulama = kid.dogrula(dosya, self.sertifika.ca)
            self.assertEqual(kod, 0, dogrulama)
            self.assertIn("Text description: Tavrinel Zebra Ajani", dogrulama)
        self.assertEqual(oku(msi_icindeki_program(msi, os.path.join(self.is_klasoru, "msi"))), oku(exe))
        self.assertEqual(sorted(os.listdir(self.is_klasoru)),
                         sorted([os.path.basename(exe), os.path.basename(msi), "kayit.jsonl", "msi"]))
        # The password went through a private file, never a command line.
        self.assertEqual(len(cagrilar), 2)
        for c in cagrilar:
            self.assertNotIn(self.sertifika.parola, " ".join(c["argv"]))
            self.assertEqual(c["parolali_komutlar"], [])
            self.assertEqual(c["kip"], 0o600)
            self.assertEqual(c["klasor_kipi"], 0o700)
            self.assertFalse(os.path.realpath(c["parola_dosyasi"]).startswith(os.path.realpath(pd.KOK) + os.sep))
            self.assertFalse(os.path.exists(c["parola_dosyasi"]))
            argv = c["argv"]
            self.assertEqual(argv[argv.index("-h") + 1], "sha256")
            self.assertNotIn("-ts", argv)

    def test_a_wrong_password_leaves_the_file_as_it_was(self):
        exe = self.kopya(self.exe)
        kod, cikti, _ = self.imzala(exe, TVR_KOD_IMZASI_PAROLASI="yanlis-" + self.sertifika.parola)
        self.assertNotEqual(kod, 0, cikti)
        self.assertIn("not signed", cikti)
        self.assertEqual(oku(exe), oku(self.exe))
        self.assertEqual(os.listdir(self.is_klasoru), [os.path.basename(exe), "kayit.jsonl"])

    def test_files_that_must_not_be_signed_are_refused(self):
        hata_noktali = oku(self.exe) + b"TVR_HATA_NOKTASI"
        durumlar = [
            # (case, file name, contents (of the program inside, for a
            # package), what is beside it, the refusal)
            ("update signature already made", PROGRAM, oku(self.exe), {PROGRAM + ".sig": b"\0" * 64}, ".sig exists"),
            ("fault-point build", PROGRAM, hata_noktali, {}, "fault points"),
            ("package of a fault-point build", "paket.msi", hata_noktali, {}, "fault points"),
            ("package of an unsigned program", "paket.msi", oku(self.exe), {}, "is not Authenticode-signed"),
            ("neither program nor package", "surum.txt", b"2.2\n", {}, "neither"),
        ]
        for ad, dosya_adi, icerik, yaninda, ret in durumlar:
            with self.subTest(ad=ad):
                self.setUp()
                yol = os.path.join(self.is_klasoru, dosya_adi)
                if dosya_adi.endswith(".msi"):
                    program = os.path.join(self.is_klasoru, PROGRAM)
                    with open(program, "wb") as f:
                        f.write(icerik)
                    subprocess.run([os.path.join(pd.KOK, "scripts", "msi"), program, "2.1", yol], check=True)
                    os.remove(program)
                else:
                    with open(yol, "wb") as f:
                        f.write(icerik)
                for yan, veri in yaninda.items():
                    with open(os.path.join(self.is_klasoru, yan), "wb") as f:
                        f.write(veri)
                once = oku(yol)
                kod, cikti, cagrilar = self.imzala(yol)
                self.assertNotEqual(kod, 0, cikti)
                self.assertIn(ret, cikti)
                self.assertEqual(cagrilar, [])
                self.assertEqual(oku(yol), once)

    def test_the_build_refuses_to_sign_a_fault_point_build(self):
        s = subprocess.run(["cmake", "-G", "Ninja", "-S", pd.KOK, "-B", os.path.join(self.is_klasoru, "yapi"),
                            "--toolchain", os.path.join(pd.KOK, "cmake", "mingw.cmake"),
                            "-DTVR_KOD_IMZASI=" + self.sertifika.p12, "-DTVR_HATA_NOKTALARI=ON",
                            "-DTVR_TESTLER=OFF"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.assertNotEqual(s.returncode, 0, s.stdout)
        self.assertIn("is never signed", s.stdout)

    def test_update_signature_comes_after_authenticode(self):
        anahtar_klasoru = os.path.join(self.is_klasoru, "anahtar")
        subprocess.run([SIGN_RELEASE, "key", anahtar_klasoru], check=True)
        anahtar = os.path.join(anahtar_klasoru, "guncelleme.key")
        imzasiz, imzali = self.kopya(self.exe, "imzasiz.exe"), self.kopya(self.exe, "imzali.exe")
        kod, cikti, _ = self.imzala(imzali)
        self.assertEqual(kod, 0, cikti)
        # An unsigned program still gets its .sig (test and development
        # builds), with a warning; a signed one without.
        for yol, uyari in ((imzasiz, True), (imzali, False)):
            with self.subTest(dosya=os.path.basename(yol)):
                s = subprocess.run(guncelleme_imzasi_komutu(anahtar, yol), stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True)
                self.assertEqual(s.returncode, 0, s.stderr)
                self.assertTrue(os.path.isfile(yol + ".sig"))
                self.assertEqual("no Authenticode signature" in s.stderr, uyari, s.stderr)
        # Authenticode now would change the bytes that .sig covers.
        once = oku(imzali)
        kod, cikti, _ = self.imzala(imzali)
        self.assertNotEqual(kod, 0, cikti)
        self.assertEqual(oku(imzali), once)

    def test_a_time_stamp_server_that_does_not_answer_fails_the_signing(self):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            adres = "http://127.0.0.1:%d/" % s.getsockname()[1]
        exe = self.kopya(self.exe)
        kod, cikti, cagrilar = self.imzala(exe, TVR_ZAMAN_DAMGASI=adres)
        self.assertNotEqual(kod, 0, cikti)
        self.assertEqual(oku(exe), oku(self.exe))
        self.assertEqual(len(cagrilar), 1)
        argv = cagrilar[0]["argv"]
        self.assertEqual(argv[argv.index("-ts") + 1], adres)

    @unittest.skipUnless(ZAMAN_DAMGASI, "no RFC 3161 time-stamp server is reachable from this machine; "
                                        "TVR_TEST_ZAMAN_DAMGASI names one")
    def test_a_time_stamped_signature_verifies(self):
        exe = self.kopya(self.exe)
        kod, cikti, _ = self.imzala(exe, TVR_ZAMAN_DAMGASI=ZAMAN_DAMGASI)
        self.assertEqual(kod, 0, cikti)
        kod, dogrulama = kid.dogrula(exe, self.sertifika.ca)
        self.assertEqual(kod, 0, dogrulama)
        self.assertNotIn("Timestamp is not available", dogrulama)


if __name__ == "__main__":
    if sys.argv[1:] == ["derle"]:
        if not (KLASOR and YAPI):
            sys.exit("TVR_KOD_IMZASI_KLASORU and TVR_IMZALI_YAPI must be set")
        os.makedirs(KLASOR, exist_ok=True)
        imzali_yapiyi_derle()
    else:
        unittest.main(verbosity=2)
