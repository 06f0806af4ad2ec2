"""Shared bits of the package checks: where the build folders are, what
they were configured with, and the systemd user unit and its reader."""
import os
import re
import subprocess

KOK = os.environ.get("TVR_KOK") or os.path.abspath(os.path.join(os.path.dirname(__file__), os.pardir, os.pardir))
WINDOWS_YAPISI = os.environ.get("TVR_WINDOWS_YAPISI", "")


def yapi_ayari(klasor, ad):
    """A cache setting of a configured build folder (e.g. its TVR_SURUM)."""
    with open(os.path.join(klasor, "CMakeCache.txt"), encoding="utf-8") as f:
        for satir in f:
            m = re.match(r"%s:[A-Z]+=(.*)$" % re.escape(ad), satir.rstrip("\n"))
            if m:
                return m.group(1)
    raise LookupError("%s is not set in %s" % (ad, klasor))


def surum_sayilari(metin):
    """The numeric forms of a version text as the build makes them:
    ((a, b, c, d) of the version resource, "a.b.c" of the MSI), or the
    build's error text."""
    s = subprocess.run(["cmake", "-DSURUM=" + metin, "-P", os.path.join(KOK, "cmake", "surum_sayilari.cmake")],
                       capture_output=True, text=True)
    if s.returncode != 0:
        raise ValueError(s.stderr)
    kaynak, msi = s.stderr.split()
    return tuple(int(x) for x in kaynak.split(",")), msi


# The systemd user unit as the tree holds it, for administrators to install.
SYSTEMD_BIRIMI = os.path.join(KOK, "paket", "tavrinel-zebra-ajani.service")


def birimi_oku(yol):
    """{section: {key: [values, in order]}}; an empty value resets the list,
    as systemd does for list settings."""
    bolumler, bolum = {}, None
    with open(yol, encoding="utf-8") as f:
        for satir in f:
            satir = satir.strip()
            if not satir or satir[0] in "#;":
                continue
            if satir.startswith("["):
                bolum = bolumler.setdefault(satir.strip("[]"), {})
                continue
            ad, _, deger = satir.partition("=")
            liste = bolum.setdefault(ad.strip(), [])
            if deger.strip():
                liste.append(deger.strip())
            else:
                liste.clear()
    return bolumler
