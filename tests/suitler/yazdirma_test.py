"""Process-level tests of printing and the health report: the real agent
prints through the private CUPS (natively through our CUPS layer, under Wine
through winspool.drv) to the virtual label printer."""
import base64
import json
import os
import re
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import AjanTesti, YaziciliAjanTesti, istek, olcu_etiketi_50x40

IZINLI = {"Origin": "http://localhost:3001"}
ZEBRA = "ZDesigner_GK420t"
KUYRUKLAR = ["ZDesigner_GK420t", "Ofis_Lazer", "Depo_Etiket"]
LOG_SATIRI = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")


class Yazdirma(YaziciliAjanTesti):
    def yazdir_mesajlari(self):
        return [m.group(1) for m in map(LOG_SATIRI.match, self.a.log().splitlines())
                if m and (m.group(1).startswith("/yazdir ") or m.group(1).startswith("/test "))]

    def test_health_report_lists_the_queues_and_the_chosen_printer(self):
        y = istek("GET", "/saglik", basliklar=IZINLI)
        self.assertEqual(y.durum, 200)
        self.assertEqual(y.baslik("Access-Control-Allow-Origin"), "http://localhost:3001")
        rapor = y.json()
        self.assertEqual(list(json.loads(y.govde.decode(), object_pairs_hook=lambda p: [k for k, _ in p])),
                         sorted(rapor))
        self.assertEqual(sorted(rapor), ["baslama", "calisma_dk", "durum", "exe",
                                         "son_guncelleme_kontrolu", "surum", "varsayilan",
                                         "windows", "yazicilar", "yontem"])
        self.assertEqual(rapor["durum"], "ok")
        self.assertEqual(rapor["surum"], "2.1")
        self.assertEqual(sorted(rapor["yazicilar"]), sorted(KUYRUKLAR))
        self.assertEqual(rapor["varsayilan"], ZEBRA)
        self.assertEqual(rapor["calisma_dk"], 0)
        self.assertRegex(rapor["baslama"], r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)$")
        self.assertRegex(rapor["son_guncelleme_kontrolu"], r"^\d{4}-\d\d-\d\d \d\d:\d\d kapali$")
        self.assertEqual(rapor["windows"], destek.WINDOWS)
        self.assertEqual(rapor["yontem"].rsplit("/", 1)[1], "winspool" if destek.WINDOWS else "cups")
        self.assertTrue(rapor["exe"].endswith("TavrinelZebraAjani.exe" if destek.WINDOWS
                                              else "TavrinelZebraAjani"), rapor["exe"])
        if destek.WINDOWS:
            self.assertIn("\\\\", y.govde.decode())  # backslashes of the path escaped

    def test_label_from_an_allowed_origin_reaches_the_zebra_printer_unchanged(self):
        for zpl in ("^XA^XZ", "^XA^FO20,20^A0N,30,30^FDçğış İÖÜ € 😀^FS^XZ\r\n"):
            self.yazici.bosalt()
            y = istek("POST", "/yazdir", json.dumps({"zpl": zpl}), basliklar=IZINLI)
            self.assertEqual(y.durum, 200, y.govde)
            bayt = zpl.encode("utf-8")
            # The job's number is the spooler's: any number from 1 on.
            no = y.json()["is"]
            self.assertGreater(no, 0)
            self.assertEqual(y.govde, b'{"bayt":%d,"hedef":"yazici","is":%d,"ok":true,"yazici":"%s"}\n'
                             % (len(bayt), no, ZEBRA.encode()))
            self.assertEqual(self.yazici.bekle(1), [bayt])
        self.assertEqual(self.yazdir_mesajlari()[-1],
                         "/yazdir http://localhost:3001 -> %s (%d bayt) hata=<nil>"
                         % (ZEBRA, len(zpl.encode("utf-8"))))

    def test_zpl64_bytes_reach_the_printer_unchanged(self):
        tum = bytes(range(256))
        kod_sayfasi = "^XA^CI27^FO20,20^A0N,30,30^FDÇay: 5 €^FS^XZ".encode("cp1252")
        for baytlar in (tum, kod_sayfasi):
            self.yazici.bosalt()
            y = istek("POST", "/yazdir", json.dumps({"ZPL64": base64.b64encode(baytlar).decode()}),
                      basliklar=IZINLI)
            self.assertEqual(y.durum, 200, y.govde)
            self.assertEqual(y.json()["bayt"], len(baytlar))
            self.assertEqual(self.yazici.bekle(1), [baytlar])
        # An ignored key's number beyond the double range is read past.
        self.yazici.bosalt()
        y = istek("POST", "/yazdir", '{"x":1e400,"zpl":"^XA^XZ"}', basliklar=IZINLI)
        self.assertEqual(y.durum, 200, y.govde)
        self.assertEqual(self.yazici.bekle(1), [b"^XA^XZ"])
        self.yazici.bosalt()
        for govde, hata in (('{"zpl64":"XlhBXlh="}', "zpl64 gecersiz"),
                            ('{"zpl64":"XlhB\\nXlha"}', "zpl64 gecersiz"),
                            ('{"zpl":"^XA^XZ","zpl64":"XlhBXlha"}', "zpl ve zpl64 birlikte verilemez"),
                            ('{"zpl64":["XlhBXlha"]}', 'json: "zpl64" metin olmali, dizi verildi')):
            y = istek("POST", "/yazdir", govde, basliklar=IZINLI)
            self.assertEqual((y.durum, y.json()), (400, {"hata": hata}), govde)
        time.sleep(1)
        self.assertEqual(self.yazici.isler(), [])

    def test_named_printer_and_test_label(self):
        y = istek("POST", "/test", basliklar=IZINLI)
        self.assertEqual(y.durum, 200, y.govde)
        self.assertEqual(y.json()["bayt"], 487)
        self.assertEqual(self.yazici.bekle(1), [olcu_etiketi_50x40()])
        self.yazici.bosalt()
        y = istek("POST", "/yazdir", json.dumps({"Yazici": "Depo_Etiket", "ZPL": "^XA^XZ"}))
        self.assertEqual(y.json()["yazici"], "Depo_Etiket")
        self.assertEqual(self.yazici.bekle(1), [b"^XA^XZ"])
        # No Origin: the second field of the log line is empty.
        self.assertEqual(self.yazdir_mesajlari(),
                         ["/test http://localhost:3001 -> %s (487 bayt) hata=<nil>" % ZEBRA,
                          "/yazdir  -> Depo_Etiket (6 bayt) hata=<nil>"])

    def test_refusals_print_nothing(self):
        y = istek("POST", "/yazdir", '{"zpl":"^XA^XZ"}', basliklar={"Origin": "https://evil.example"})
        self.assertEqual(y.durum, 403)
        self.assertIn("hata", y.json())
        y = istek("GET", "/test", basliklar={"Sec-Fetch-Site": "cross-site", "Sec-Fetch-Mode": "no-cors"})
        self.assertEqual(y.durum, 403)
        y = istek("POST", "/yazdir", "", basliklar=IZINLI)
        self.assertEqual((y.durum, y.json()), (400, {"hata": "zpl bos"}))
        y = istek("POST", "/yazdir", "[1]", basliklar=IZINLI)
        self.assertEqual(y.durum, 400)
        y = istek("POST", "/test", '{"en":1e300}', basliklar=IZINLI)
        self.assertEqual(y.durum, 400)
        y = istek("POST", "/yazdir", '{"yazici":"Yok Boyle Yazici","zpl":"^XA^XZ"}', basliklar=IZINLI)
        self.assertEqual(y.durum, 500)
        hata = y.json()["hata"]
        self.assertRegex(hata, r"^OpenPrinter başarısız \(.+\)$")
        time.sleep(1)
        self.assertEqual(self.yazici.isler(), [])
        self.assertEqual(self.yazdir_mesajlari(),
                         ["/yazdir http://localhost:3001 -> Yok Boyle Yazici (6 bayt) hata=" + hata])

    def test_fetch_metadata_of_a_foreign_page_is_refused_on_both_paths(self):
        durumlar = [
            # Sec-Fetch-Site, Sec-Fetch-Mode, Sec-Fetch-Dest, refused
            ("cross-site", "navigate", "iframe", True),
            ("cross-site", "navigate", "document", True),
            ("same-site", "navigate", "document", True),
            ("cross-site", "no-cors", "image", True),
            ("none", "navigate", "document", False),  # an address typed by the user
            (None, None, None, False),                # curl and other local tools
        ]
        for yol in ("/test", "/yazdir"):
            for site, mod, hedef, reddedilir in durumlar:
                with self.subTest(yol=yol, site=site, mod=mod, hedef=hedef):
                    self.yazici.bosalt()
                    onceki = len(self.yazdir_mesajlari())
                    basliklar = {}
                    if site:
                        basliklar = {"Sec-Fetch-Site": site, "Sec-Fetch-Mode": mod, "Sec-Fetch-Dest": hedef}
                    y = istek("GET" if yol == "/test" else "POST", yol,
                              "" if yol == "/test" else '{"zpl":"^XA^FDgezinme^FS^XZ"}', basliklar=basliklar)
                    if reddedilir:
                        self.assertEqual(y.durum, 403, y.govde)
                        self.assertIn("hata", y.json())
                        time.sleep(0.5)
                        self.assertEqual(self.yazici.isler(), [])
                        self.assertEqual(len(self.yazdir_mesajlari()), onceki)
                    else:
                        self.assertEqual(y.durum, 200, y.govde)
                        self.assertEqual(len(self.yazici.bekle(1)), 1)
                        self.assertEqual(len(self.yazdir_mesajlari()), onceki + 1)

    def test_printer_name_holding_nul_is_refused_with_the_open_error(self):
        for yol, govde in (("/yazdir", {"yazici": "ZDesigner_GK420t\u0000", "zpl": "^XA^XZ"}),
                           ("/test", {"yazici": "\u0000"}),
                           ("/yazdir", {"yazici": "Depo\u0000_Etiket", "zpl": "^XA^XZ"})):
            with self.subTest(govde=govde):
                y = istek("POST", yol, json.dumps(govde), basliklar=IZINLI)
                self.assertEqual(y.durum, 500, y.govde)
                hata = y.json()["hata"]
                self.assertRegex(hata, r"^OpenPrinter başarısız \(.+\)$")
                # The same text as for a printer the spooler does not know:
                # the name is refused as an invalid printer name.
                self.assertEqual(hata, istek("POST", "/yazdir", '{"yazici":"Yok","zpl":"^XA^XZ"}',
                                             basliklar=IZINLI).json()["hata"])
        time.sleep(1)
        self.assertEqual(self.yazici.isler(), [])
        self.assertEqual(len(self.yazdir_mesajlari()), 6)
        self.assertIn("-> ZDesigner_GK420t\\x00 (6 bayt) hata=OpenPrinter", self.a.log())

    def test_a_huge_field_leaves_a_short_log_line(self):
        ad = "\x01" * 150000
        y = istek("POST", "/yazdir", json.dumps({"yazici": ad, "zpl": "^XA^XZ"}),
                  basliklar={"Origin": "http://localhost:3001"})
        self.assertEqual(y.durum, 500, y.govde[:200])
        hata = y.json()["hata"]
        mesajlar = self.yazdir_mesajlari()
        self.assertEqual(len(mesajlar), 1)
        # The name is cut at 256 bytes before it is escaped, and the cut says
        # how much was left out.
        self.assertEqual(mesajlar[0], "/yazdir http://localhost:3001 -> %s...(+%d bayt) (6 bayt) hata=%s"
                         % ("\\x01" * 256, 150000 - 256, hata))
        self.assertLess(len(self.a.log().encode()), 4096)
        self.assertEqual(self.yazici.isler(), [])

    def test_concurrent_prints_on_both_paths_each_arrive_as_one_job(self):
        adet = 12
        yanitlar = [None] * adet

        def gonder(i):
            if i % 3 == 0:
                yanitlar[i] = istek("POST", "/test", basliklar=IZINLI)
            else:
                yanitlar[i] = istek("POST", "/yazdir", json.dumps({"zpl": "^XA^FDis %02d^FS^XZ" % i}),
                                    basliklar=IZINLI)
        isler = [threading.Thread(target=gonder, args=(i,)) for i in range(adet)]
        for t in isler:
            t.start()
        for t in isler:
            t.join()
        self.assertEqual([y.durum for y in yanitlar], [200] * adet)
        beklenen = sorted([olcu_etiketi_50x40() if i % 3 == 0 else b"^XA^FDis %02d^FS^XZ" % i
                           for i in range(adet)])
        self.assertEqual(sorted(self.yazici.bekle(adet)), beklenen)
        mesajlar = self.yazdir_mesajlari()
        self.assertEqual(len(mesajlar), adet)
        for m in mesajlar:
            self.assertRegex(m, r"^/(yazdir|test) http://localhost:3001 -> %s \((17|487) bayt\) hata=<nil>$"
                             % ZEBRA)


class SaglikGuncellemeAcik(AjanTesti):
    def test_status_line_reads_henuz_yok_before_the_first_attempt(self):
        a = self.ajan(ortam={"TVR_GUNCELLEME": "1"})
        a.baslat()
        self.assertEqual(istek("GET", "/saglik").json()["son_guncelleme_kontrolu"], "henuz yok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
