"""The version the Windows build stamps on its program: the numeric forms of
TVR_SURUM, and the version resource and manifest read back out of the built
TavrinelZebraAjani.exe (TVR_WINDOWS_YAPISI names its build folder)."""
import os
import sys
import unittest
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import paket_destek as pd
from pe_kaynaklari import RT_MANIFEST, RT_VERSION, PeDosyasi, SurumBilgisi


class SurumSayilari(unittest.TestCase):
    def test_version_texts_give_the_resource_and_package_numbers(self):
        tablo = [
            ("2.1", (2, 1, 0, 0), "2.1.0"),
            ("2.1.3", (2, 1, 3, 0), "2.1.3"),
            ("2.1.3.4", (2, 1, 3, 4), "2.1.3"),
            ("2.1.3.4.5", (2, 1, 3, 4), "2.1.3"),   # Windows has room for four
            ("2.2-rc1", (2, 2, 0, 0), "2.2.0"),     # the text part stays in the strings only
            ("3.0+git7", (3, 0, 0, 0), "3.0.0"),
            ("010.02", (10, 2, 0, 0), "10.2.0"),
            ("dev", (0, 0, 0, 0), "0.0.0"),
            ("255.255.65535.65535", (255, 255, 65535, 65535), "255.255.65535"),
        ]
        for metin, kaynak, msi in tablo:
            with self.subTest(metin=metin):
                self.assertEqual(pd.surum_sayilari(metin), (kaynak, msi))

    def test_numbers_that_do_not_fit_stop_the_build(self):
        # Wrapping would make a newer build look older to Windows Installer.
        for metin in ("2.65536", "70000.1", "256.1", "1.256.0", "99999999999999999999.1"):
            with self.subTest(metin=metin):
                with self.assertRaises(ValueError) as h:
                    pd.surum_sayilari(metin)
                self.assertIn(metin, str(h.exception))


@unittest.skipUnless(pd.WINDOWS_YAPISI, "TVR_WINDOWS_YAPISI is not set")
class ExeKaynaklari(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.surum = pd.yapi_ayari(pd.WINDOWS_YAPISI, "TVR_SURUM")
        cls.pe = PeDosyasi(os.path.join(pd.WINDOWS_YAPISI, "TavrinelZebraAjani.exe"))

    def test_version_resource_carries_the_builds_version_and_names(self):
        b = SurumBilgisi(self.pe.kaynak(RT_VERSION, 1))
        sayilar, _ = pd.surum_sayilari(self.surum)
        self.assertEqual(b.dosya_surumu, sayilar)
        self.assertEqual(b.urun_surumu, sayilar)
        self.assertEqual(b.dosya_turu, 1)               # an application
        self.assertEqual(b.isletim_sistemi, 0x40004)    # 32/64-bit Windows NT
        self.assertEqual(b.bayraklar, 0)                # not a debug, patched or pre-release build

        # Explorer shows the string table that the translation list names.
        self.assertEqual(len(b.ceviriler), 1)
        dil, kod_sayfasi = b.ceviriler[0]
        tablo = "%04X%04X" % (dil, kod_sayfasi)
        self.assertEqual(list(b.metinler), [tablo])
        metinler = b.metinler[tablo]
        self.assertEqual(metinler["ProductName"], "Tavrinel Zebra Ajani")
        self.assertEqual(metinler["FileVersion"], self.surum)
        self.assertEqual(metinler["ProductVersion"], self.surum)
        self.assertEqual(metinler["OriginalFilename"], "TavrinelZebraAjani.exe")
        for ad in ("FileDescription", "CompanyName", "LegalCopyright", "InternalName"):
            self.assertTrue(metinler.get(ad), ad)

    def test_manifest_asks_no_elevation_declares_the_systems_utf_8_and_the_builds_version(self):
        ns = {"a1": "urn:schemas-microsoft-com:asm.v1", "a3": "urn:schemas-microsoft-com:asm.v3",
              "uyum": "urn:schemas-microsoft-com:compatibility.v1",
              "ayar": "http://schemas.microsoft.com/SMI/2019/WindowsSettings"}
        kok = ET.fromstring(self.pe.kaynak(RT_MANIFEST, 1))
        self.assertEqual(kok.tag, "{%s}assembly" % ns["a1"])

        duzey = kok.findall("a3:trustInfo/a3:security/a3:requestedPrivileges/a3:requestedExecutionLevel", ns)
        self.assertEqual([(d.get("level"), d.get("uiAccess")) for d in duzey], [("asInvoker", "false")])

        sistemler = {s.get("Id").lower() for s in kok.findall("uyum:compatibility/uyum:application/uyum:supportedOS", ns)}
        self.assertEqual(sistemler, {
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  # Windows 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  # Windows 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  # Windows 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  # Windows 10 and 11
        })

        kod_sayfasi = kok.findall("a3:application/a3:windowsSettings/ayar:activeCodePage", ns)
        self.assertEqual([k.text for k in kod_sayfasi], ["UTF-8"])

        # A malformed identity version stops Windows from starting the program at all.
        kimlik = kok.find("a1:assemblyIdentity", ns)
        sayilar, _ = pd.surum_sayilari(self.surum)
        self.assertEqual(kimlik.get("version"), ".".join(map(str, sayilar)))


if __name__ == "__main__":
    unittest.main()
