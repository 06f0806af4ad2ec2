"""docs/tarayici-politikalari.reg, the Chrome, Edge and Firefox policies that
let the production origin's page reach the agent without a prompt: regedit
loads it into a Wine prefix's registry, and every value it names reads back
as written. The file names both policies for both Chromium browsers, with
the origin the build uses by default as the placeholder, and Firefox's list
of host names with that origin's host."""
import os
import re
import subprocess
import sys
import unittest
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import paket_destek as pd

DOSYA = os.path.join(pd.KOK, "docs", "tarayici-politikalari.reg")
WINEPREFIX = os.environ.get("WINEPREFIX", "")
TARAYICILAR = (r"Google\Chrome", r"Microsoft\Edge")
POLITIKALAR = ("LoopbackNetworkAllowedForUrls", "LocalNetworkAccessAllowedForUrls")
FIREFOX = r"HKEY_LOCAL_MACHINE\SOFTWARE\Policies\Mozilla\Firefox\LocalNetworkAccess\SkipDomains"


def reg_oku(yol):
    """{key: {value name: text}} of a .reg file with string values only."""
    with open(yol, "rb") as f:
        ham = f.read()
    metin = ham.decode("utf-16") if ham[:2] == b"\xff\xfe" else ham.decode("ascii")
    anahtarlar, anahtar = {}, None
    for satir in metin.splitlines():
        if not satir or satir.startswith(";") or satir == "Windows Registry Editor Version 5.00":
            continue
        if satir.startswith("["):
            anahtar = anahtarlar.setdefault(satir.strip("[]"), {})
            continue
        m = re.fullmatch(r'"([^"]*)"="([^"\\]*)"', satir)
        if not m or anahtar is None:
            raise ValueError("not a string value under a key: %r" % satir)
        anahtar[m.group(1)] = m.group(2)
    return anahtarlar


def varsayilan_kaynak():
    with open(os.path.join(pd.KOK, "CMakeLists.txt"), encoding="utf-8") as f:
        return re.search(r'set\(TVR_URETIM_KAYNAGI "([^"]+)"', f.read()).group(1)


def wine(*komut):
    ortam = dict(os.environ, WINEARCH="win64", WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    ortam.pop("DISPLAY", None)
    return subprocess.run(["wine", *komut], env=ortam, capture_output=True, timeout=300,
                          stdin=subprocess.DEVNULL)


class TarayiciPolitikalari(unittest.TestCase):
    def test_file_sets_every_browsers_policies_to_the_production_origin(self):
        anahtarlar = reg_oku(DOSYA)
        beklenen = {r"HKEY_LOCAL_MACHINE\SOFTWARE\Policies\%s\%s" % (t, p): {"1": varsayilan_kaynak()}
                    for t in TARAYICILAR for p in POLITIKALAR}
        # Firefox lists host names, not origins.
        beklenen[FIREFOX] = {"1": urllib.parse.urlsplit(varsayilan_kaynak()).hostname}
        self.assertEqual(anahtarlar, beklenen)
        with open(DOSYA, "rb") as f:
            self.assertTrue(f.read().startswith(b"Windows Registry Editor Version 5.00\r\n"))

    @unittest.skipUnless(WINEPREFIX, "WINEPREFIX is not set")
    def test_regedit_loads_the_policies_into_the_registry(self):
        anahtarlar = reg_oku(DOSYA)
        try:
            s = wine("regedit", "/S", DOSYA)
            self.assertEqual(s.returncode, 0, s.stderr)
            # Everything under the policies key, as Wine's registry holds it.
            s = wine("reg", "query", r"HKEY_LOCAL_MACHINE\SOFTWARE\Policies", "/s")
            self.assertEqual(s.returncode, 0, s.stderr)
            okunan, anahtar = {}, None
            for satir in s.stdout.decode().splitlines():
                if satir.startswith("HKEY_"):
                    anahtar = okunan.setdefault(satir.strip(), {})
                elif satir.strip() and anahtar is not None:
                    ad, tur, deger = satir.split(None, 2)
                    anahtar[ad] = (tur, deger)
            for anahtar, degerler in anahtarlar.items():
                with self.subTest(anahtar=anahtar):
                    self.assertEqual(okunan.get(anahtar), {ad: ("REG_SZ", d) for ad, d in degerler.items()})
        finally:
            for anahtar in anahtarlar:
                wine("reg", "delete", anahtar, "/f")


if __name__ == "__main__":
    unittest.main(verbosity=2)
