"""The agent under sustained load: many kept-alive connections sending a mix
of preflights, health reports and prints through the private CUPS to the
virtual label printer. Every reply must be right, every print must arrive as
exactly one job, and the process's memory must not grow.

Linux build only: under Wine the run would measure wineserver as much as the
agent, and double the time this suite costs."""
import asyncio
import collections
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
import yuk_destek
from destek import AjanTesti, SanalYazici

KAYNAK = "http://localhost:3001"
KUYRUKLAR = ["ZDesigner_GK420t", "Ofis_Lazer", "Depo_Etiket"]
BAGLANTI = 128
SURE = float(os.environ.get("TVR_YUK_SURESI", "60"))
# What the private cupsd and the virtual printer take on without falling
# behind: the agent answers 200 once cupsd has spooled a job, and a backlog
# would only measure cupsd.
YAZDIRMA_HIZI = 10  # prints per second, over all connections
# One request in this many ends its connection, so that accepting new
# connections is part of the load.
KAPATMA_ARALIGI = 25
# Resident memory may differ this much between the first and the last
# 10 s before it counts as growth: the allocator settles for a while. A leak
# of some 80 bytes a request already exceeds it over the 50 s between.
RSS_PAYI_KIB = 1024
# What a thread the server adds may hold: its stack's touched pages and the
# buffers libcups keeps for each thread (150 KiB measured under this load).
IS_PARCACIGI_KIB = 256


class Yuk(AjanTesti):
    def setUp(self):
        super().setUp()
        if destek.WINDOWS:
            self.skipTest("the load run is made against the Linux build")
        self.yazici = SanalYazici()
        if not self.yazici.klasor:
            self.skipTest("no virtual label printer (TVR_SANAL_YAZICI_ISLERI)")
        self.yazici.bosalt()
        yuk_destek.acik_dosya_sinirini_yukselt(4 * BAGLANTI)
        self.a = self.ajan().baslat()
        self.isaret = b"yuk-%d-%d" % (os.getpid(), time.time_ns())

    def test_mixed_load_on_128_connections_without_errors_lost_jobs_or_growth(self):
        sonuc = asyncio.run(self.yukle())
        hatalar, sayilar, gonderilenler, ornekler = sonuc
        self.assertEqual(hatalar[:10], [], "%d errors" % len(hatalar))
        self.assertGreater(sayilar["onucus"], 1000)
        self.assertGreater(sayilar["saglik"], 1000)
        self.assertGreater(sayilar["yazdir"], SURE * YAZDIRMA_HIZI * 0.8)
        self.assertGreater(sayilar["yeni_baglanti"], 100)

        # Every 200 print arrives as exactly one job, with its own bytes. Jobs
        # of earlier suites that cupsd still delivers are not this run's.
        bitis = time.monotonic() + 60
        while True:
            isler = [i for i in self.yazici.bekle(0, sure=0) if self.isaret in i]
            if len(isler) >= len(gonderilenler) or time.monotonic() > bitis:
                break
            time.sleep(0.2)
        self.assertEqual(len(isler), len(gonderilenler))
        self.assertEqual(collections.Counter(isler), collections.Counter(gonderilenler))

        if destek.TEMIZLEYICI:
            return  # an instrumented agent's memory says nothing of the agent's
        ilk = ornekler.aralikta(0, 10, "VmRSS")
        son = ornekler.aralikta(SURE - 10, SURE, "VmRSS")
        self.assertTrue(ilk and son)
        # Threads the server added after the first 10 s (a spooler that
        # stalls for a while gets more of them) each bring their own stack
        # and the spooler library's buffers; the server bounds how many.
        eklenen = max(0, max(ornekler.aralikta(SURE - 10, SURE, "Threads")) -
                      max(ornekler.aralikta(0, 10, "Threads")))
        self.assertLessEqual(max(son), max(ilk) + RSS_PAYI_KIB + eklenen * IS_PARCACIGI_KIB,
                             "resident memory grew: first 10 s %s KiB, last 10 s %s KiB, threads %s" % (
                                 ilk, son, ornekler.aralikta(0, SURE, "Threads")))

    async def yukle(self):
        hatalar = []
        sayilar = collections.Counter()
        gonderilenler = []
        bitis = time.monotonic() + SURE
        sonraki_yazdirma = [time.monotonic()]
        seri = [0]

        async def baglanti(no):
            b = yuk_destek.Baglanti()
            n = 0
            while time.monotonic() < bitis:
                n += 1
                kapat = (n + no) % KAPATMA_ARALIGI == 0
                simdi = time.monotonic()
                try:
                    if b.yazici is None:
                        sayilar["yeni_baglanti"] += 1
                    if simdi >= sonraki_yazdirma[0]:
                        sonraki_yazdirma[0] += 1 / YAZDIRMA_HIZI
                        seri[0] += 1
                        await yazdir(b, seri[0], kapat)
                    elif (n + no) % 2:
                        await onucus(b, kapat)
                    else:
                        await saglik(b, kapat)
                except Exception as e:  # a timeout, a reset, a malformed reply
                    hatalar.append("%s: %r" % (type(e).__name__, e))
                    b.kapat()
            b.kapat()

        def beklenen(kosul, ne, durum, govde):
            if not kosul:
                hatalar.append("%s: %d %r" % (ne, durum, govde[:200]))
            return kosul

        async def onucus(b, kapat):
            durum, bas, govde = await b.gonder(yuk_destek.istek_baytlari(
                "OPTIONS", "/yazdir", basliklar=[("Origin", KAYNAK),
                                                 ("Access-Control-Request-Method", "POST")], kapat=kapat))
            if beklenen(durum == 204 and bas.get("access-control-allow-origin") == KAYNAK,
                        "preflight", durum, govde):
                sayilar["onucus"] += 1

        async def saglik(b, kapat):
            durum, _, govde = await b.gonder(yuk_destek.istek_baytlari(
                "GET", "/saglik", basliklar=[("Origin", KAYNAK)], kapat=kapat))
            rapor = json.loads(govde) if durum == 200 else {}
            if beklenen(rapor.get("durum") == "ok" and sorted(rapor.get("yazicilar", [])) == sorted(KUYRUKLAR),
                        "health", durum, govde):
                sayilar["saglik"] += 1

        async def yazdir(b, no, kapat):
            zpl = "^XA^FO20,20^A0N,30,30^FD%s %d^FS^XZ" % (self.isaret.decode(), no)
            govde = json.dumps({"yazici": KUYRUKLAR[no % 3], "zpl": zpl}).encode()
            durum, _, cevap = await b.gonder(yuk_destek.istek_baytlari(
                "POST", "/yazdir", govde, basliklar=[("Origin", KAYNAK),
                                                     ("Content-Type", "application/json")], kapat=kapat))
            if durum == 200:
                gonderilenler.append(zpl.encode())
            if beklenen(durum == 200 and json.loads(cevap).get("ok") is True, "print", durum, cevap):
                sayilar["yazdir"] += 1

        ornekleyici = yuk_destek.Ornekleyici(self.a.surec.pid)
        dur = asyncio.Event()
        orneklem = asyncio.create_task(ornekleyici.calis(dur))
        await asyncio.gather(*(baglanti(i) for i in range(BAGLANTI)))
        dur.set()
        await orneklem
        return hatalar, sayilar, gonderilenler, ornekleyici


if __name__ == "__main__":
    unittest.main(verbosity=2)
