"""A print that is running when an update closes the server still gets its
reply: the label may already be at the spooler, and a reset would make the
web application send it again (a double print). The 2.1 agent here runs
over the fake spooler, whose WritePrinter hangs until the test lets it go,
so the print is certainly running when the update swaps the executable.

Run unchanged against the Linux agent and the .exe under Wine."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import Yanit
from guncelleme_destek import BASARI, GUNCELLEME_SURESI, GuncellemeSunucusu, log_mesajlari, oku, yayinla
from saldiri_destek import baglan, bir_yanit_oku, istek_basi, sonuna_kadar_oku

ZPL = b"^XA^FDguncelleme sirasinda^FS^XZ"
# How long the print stays at the spooler after the server began to close:
# well inside the grace the server gives a running handler (5 s).
ASKI_SURESI = 1.5


class GuncellemedeSurenYazdirma(GuncellemeSunucusu):
    SUNUCU_KLASORU = "sunucu-bosaltma"

    def setUp(self):
        super().setUp()
        self.sahte = destek.sahte_ajan(self.exeler["2.1"])
        if not os.path.exists(self.sahte):
            self.skipTest("no 2.1 agent over the fake spooler at " + self.sahte)
        yayinla(self.kok, self.imza_anahtari, oku(self.exeler["2.2"]))

    def test_a_print_running_when_the_update_closes_the_server_gets_its_200(self):
        a = self.ajan(exe=self.sahte)
        serbest, isler = destek.yazmada_beklet(a)
        del a.ortam["TVR_GUNCELLEME"]  # updates on, as they are by default
        a.ortam.update({"TVR_BEKCI": "1",  # no successor: the port stays free
                        # the fault-point build's first wait, long enough to
                        # have the print running before the attempt
                        "TVR_HATA_ILK_BEKLEME": "3"})
        a.baslat()

        bos = baglan()
        self.soketler.append(bos)
        bos.sendall(istek_basi(b"OPTIONS", b"/saglik"))
        self.assertEqual(bir_yanit_oku(bos, 10).durum, 204)
        yazdirma = baglan()
        self.soketler.append(yazdirma)
        govde = b'{"zpl":"%s"}' % ZPL
        yazdirma.sendall(istek_basi(b"POST", b"/yazdir", [b"Content-Length: %d" % len(govde)]) + govde)

        son = time.monotonic() + GUNCELLEME_SURESI
        while BASARI not in log_mesajlari(a.log()) and a.surec.poll() is None and time.monotonic() < son:
            time.sleep(0.05)
        self.assertIn(BASARI, log_mesajlari(a.log()))
        self.assertEqual(os.listdir(isler), [], "the print finished before the update")

        # The listener and the idle connection close at once ...
        veri, kapandi = sonuna_kadar_oku(bos, 3)
        self.assertTrue(kapandi and veri == b"", "idle connection: %r" % veri)
        self.assertFalse(destek.port_acik_mi(), "the listener still accepts while closing")
        # ... while the running print is waited for.
        time.sleep(ASKI_SURESI)
        with open(serbest, "w"):
            pass
        veri, _ = sonuna_kadar_oku(yazdirma, 10)
        self.assertTrue(veri.startswith(b"HTTP/1.1 200 "),
                        "the running print got %r (agent %s)" % (veri[:200], a.surec.poll()))
        self.assertTrue(Yanit(veri).json()["ok"])

        self.assertEqual(a.bekle(30), 3)
        self.assertEqual(len(os.listdir(isler)), 1)
        with open(os.path.join(isler, os.listdir(isler)[0]), "rb") as f:
            self.assertEqual(f.read(), ZPL)
        self.assertEqual(oku(a.exe), oku(self.exeler["2.2"]))


if __name__ == "__main__":
    unittest.main(verbosity=2)
