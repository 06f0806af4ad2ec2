"""Support for the tests under load and resource limits: a many-connection
HTTP client on asyncio, readings of a process from /proc, and raising this
process's own limit on open files (the agent's is destek.Ajan's
`dosya_siniri`)."""
import asyncio
import os
import resource
import time

import destek

HOST = b"127.0.0.1:9110"
SAAT_TIKI = os.sysconf("SC_CLK_TCK")


def acik_dosya_sinirini_yukselt(en_az):
    """Raises this process's own limit on open files to `en_az` (root may
    raise the hard limit too)."""
    yumusak, sert = resource.getrlimit(resource.RLIMIT_NOFILE)
    if yumusak >= en_az:
        return
    yeni_sert = max(sert, en_az) if sert != resource.RLIM_INFINITY else sert
    resource.setrlimit(resource.RLIMIT_NOFILE, (en_az, yeni_sert))


def durum_alanlari(pid):
    """Fields of /proc/PID/status as numbers (sizes in KiB): VmRSS, RssAnon,
    RssFile, Threads, ..."""
    alanlar = {}
    with open("/proc/%d/status" % pid) as f:
        for satir in f:
            ad, _, deger = satir.partition(":")
            parcalar = deger.split()
            if parcalar and parcalar[0].isdigit():
                alanlar[ad] = int(parcalar[0])
    return alanlar


def islemci_suresi(pid):
    """User plus system CPU time of the process so far, in seconds."""
    with open("/proc/%d/stat" % pid) as f:
        alanlar = f.read().rsplit(")", 1)[1].split()
    return (int(alanlar[11]) + int(alanlar[12])) / SAAT_TIKI


def acik_tanimlayicilar(pid):
    return len(os.listdir("/proc/%d/fd" % pid))


def istek_baytlari(yontem, yol, govde=b"", basliklar=(), kapat=False):
    satirlar = [b"%s %s HTTP/1.1" % (yontem.encode(), yol.encode()), b"Host: " + HOST]
    for ad, deger in basliklar:
        satirlar.append(b"%s: %s" % (ad.encode(), deger.encode()))
    if govde or yontem == "POST":
        satirlar.append(b"Content-Length: %d" % len(govde))
    if kapat:
        satirlar.append(b"Connection: close")
    return b"\r\n".join(satirlar) + b"\r\n\r\n" + govde


async def yanit_oku(okuyucu):
    """Reads one reply with a Content-Length (or none, for 1xx/204/304):
    (status, headers as a lower-case dict, body)."""
    bas = await okuyucu.readuntil(b"\r\n\r\n")
    satirlar = bas[:-4].decode("latin-1").split("\r\n")
    durum = int(satirlar[0].split(" ")[1])
    basliklar = {}
    for s in satirlar[1:]:
        ad, _, deger = s.partition(":")
        basliklar[ad.strip().lower()] = deger.strip()
    uzunluk = int(basliklar.get("content-length", "0"))
    govde = await okuyucu.readexactly(uzunluk) if uzunluk else b""
    return durum, basliklar, govde


class Baglanti:
    """One kept-alive client connection that reconnects when the agent closes it."""

    def __init__(self):
        self.okuyucu = self.yazici = None

    async def gonder(self, veri, sure=30):
        if self.yazici is None:
            self.okuyucu, self.yazici = await asyncio.wait_for(
                asyncio.open_connection("127.0.0.1", destek.PORT, limit=1 << 20), sure)
        self.yazici.write(veri)
        sonuc = await asyncio.wait_for(yanit_oku(self.okuyucu), sure)
        if sonuc[1].get("connection", "").lower() == "close":
            self.kapat()
        return sonuc

    def kapat(self):
        if self.yazici is not None:
            self.yazici.close()
        self.okuyucu = self.yazici = None


class Ornekleyici:
    """Reads a process's memory and threads every `aralik` seconds."""

    def __init__(self, pid, aralik=0.5):
        self.pid, self.aralik = pid, aralik
        self.ornekler = []  # (seconds since start, fields of /proc/PID/status)
        self.basla = time.monotonic()

    async def calis(self, dur):
        while not dur.is_set():
            self.ornekler.append((time.monotonic() - self.basla, durum_alanlari(self.pid)))
            try:
                await asyncio.wait_for(dur.wait(), self.aralik)
            except asyncio.TimeoutError:
                pass

    def aralikta(self, bas, son, alan):
        """The values of one field sampled from `bas` to `son` seconds."""
        return [o[alan] for t, o in self.ornekler if bas <= t < son]

