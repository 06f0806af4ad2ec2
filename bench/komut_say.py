#!/usr/bin/env python3
"""Counts the instructions the agent spends per request, with callgrind: a
measure that, unlike the rates of bench/run, does not move with the load of
the machine. Run inside a private network namespace, as root:

    unshare --net bench/komut_say.py PROGRAM [PROGRAM ...]

PROGRAM is an agent build, mostly TavrinelZebraAjaniSahte (the agent over
the fake spooler, so that the front is what is counted). For each request
kind the counters are zeroed after a warm-up, a fixed number of requests is
sent over 16 kept-alive connections, and the counters are dumped: the
instructions per request are the dump's total over that number. Of those,
the instructions spent inside the spooler's entry points (the fake's, or
the CUPS layer's) are counted apart: the fake spooler stands in for
winspool.drv, and its own bookkeeping is no work of the agent's. Prints a
Markdown table, one column per program: all, and in brackets the part
spent in the spooler. Needs valgrind."""
import glob
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

PORT = 9110
BAGLANTI = 16
BASLIK = b"Host: 127.0.0.1:9110\r\nOrigin: http://localhost:3001\r\n"


def govdeli(boyut):
    bas, son = b'{"zpl":"^XA^FO20,20^A0N,30,30^FD', b'^FS^XZ"}'
    govde = bas + b"x" * (boyut - len(bas) - len(son)) + son
    return (b"POST /yazdir HTTP/1.1\r\n" + BASLIK + b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
            % len(govde) + govde)


ISTEKLER = [
    ("OPTIONS /saglik", b"OPTIONS /saglik HTTP/1.1\r\n" + BASLIK +
     b"Access-Control-Request-Method: GET\r\n\r\n", 2000),
    ("GET /saglik", b"GET /saglik HTTP/1.1\r\n" + BASLIK + b"\r\n", 2000),
    ("POST /yazdir 200 B", govdeli(200), 1000),
    ("POST /yazdir 256 KiB", govdeli(256 * 1024), 64),
]


def cevap_oku(s, tampon):
    """Reads one reply with a Content-Length off the socket; returns the rest."""
    while b"\r\n\r\n" not in tampon:
        p = s.recv(65536)
        if not p:
            raise SystemExit("connection closed")
        tampon += p
    baslik, _, geri = tampon.partition(b"\r\n\r\n")
    if not baslik.startswith(b"HTTP/1.1 2"):
        raise SystemExit("unexpected reply: %r" % baslik[:80])
    uzunluk = 0
    for satir in baslik.split(b"\r\n")[1:]:
        ad, _, deger = satir.partition(b":")
        if ad.strip().lower() == b"content-length":
            uzunluk = int(deger)
    while len(geri) < uzunluk:
        p = s.recv(65536)
        if not p:
            raise SystemExit("connection closed")
        geri += p
    return geri[uzunluk:]


def gonder(istek, sayi):
    """`sayi` requests over BAGLANTI connections, one in flight on each."""
    soketler = [socket.create_connection(("127.0.0.1", PORT)) for _ in range(BAGLANTI)]
    tamponlar = [b""] * BAGLANTI
    try:
        kalan = sayi
        while kalan > 0:
            tur = min(kalan, BAGLANTI)
            for s in soketler[:tur]:
                s.sendall(istek)
            for i, s in enumerate(soketler[:tur]):
                tamponlar[i] = cevap_oku(s, tamponlar[i])
            kalan -= tur
    finally:
        for s in soketler:
            s.close()


# The spooler table's entry points as the fake (spooler_sahte_sistem.cpp) and
# the CUPS layer (spooler_cups.cpp) name them; none of them calls another
# (the CUPS layer's EndPagePrinter is its StartPagePrinter, counted once).
SPOOLER_GIRISI = re.compile(
    r"\(anonymous namespace\)::(?:cups)?(?:[eE]numPrintersW|[gG]etDefaultPrinterW|[oO]penPrinterW|"
    r"[sS]tartDocPrinterW|[sS]tartPagePrinter|[wW]ritePrinter|[eE]ndDocPrinter|[cC]losePrinter|"
    r"[gG]etPrinterDriverW|[gG]etJobW|[gG]etPrinterW|[eE]ndPagePrinter)\(")


def spoolerda(dosya):
    """The instructions of a dump spent inside the spooler's entry points."""
    cikti = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", "--auto=no", dosya],
                           check=True, capture_output=True, text=True).stdout
    toplam_ = 0
    for satir in cikti.splitlines():
        parcalar = satir.split(None, 2)
        if len(parcalar) < 3 or not parcalar[0].replace(",", "").isdigit():
            continue
        ad = parcalar[2].split("???:", 1)[-1]
        if SPOOLER_GIRISI.match(ad) and not ad.startswith("(anonymous namespace)::cupsEndPagePrinter"):
            toplam_ += int(parcalar[0].replace(",", ""))
    return toplam_


def toplam(dosya):
    with open(dosya) as f:
        for satir in f:
            if satir.startswith("summary:") or satir.startswith("totals:"):
                return int(satir.split()[1])
    raise SystemExit("no total in " + dosya)


def say(program):
    dizin = tempfile.mkdtemp(prefix="tvr-komut-")
    kopya = os.path.join(dizin, os.path.basename(program))
    shutil.copy2(program, kopya)
    cikti = os.path.join(dizin, "callgrind.out")
    surec = subprocess.Popen(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + cikti, kopya],
                             cwd=dizin, env=dict(os.environ, TVR_GUNCELLEME="0"),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    sonuc = {}
    try:
        son = time.monotonic() + 60
        while True:
            try:
                socket.create_connection(("127.0.0.1", PORT), timeout=1).close()
                break
            except OSError:
                if time.monotonic() > son:
                    raise SystemExit("the agent did not start")
                time.sleep(0.1)
        for ad, istek, sayi in ISTEKLER:
            gonder(istek, max(BAGLANTI, sayi // 10))  # warm-up: threads, buffers, first-use libraries
            subprocess.run(["callgrind_control", "--zero", str(surec.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            gonder(istek, sayi)
            once = set(glob.glob(cikti + "*"))
            subprocess.run(["callgrind_control", "--dump", str(surec.pid)], check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            yeni = sorted(set(glob.glob(cikti + "*")) - once)
            sonuc[ad] = (sum(toplam(d) for d in yeni) / sayi, sum(spoolerda(d) for d in yeni) / sayi)
    finally:
        surec.terminate()
        surec.wait()
        shutil.rmtree(dizin, ignore_errors=True)
    return sonuc


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    sonuclar = [say(p) for p in sys.argv[1:]]
    print("| request | " + " | ".join(os.path.relpath(p) for p in sys.argv[1:]) + " |")
    print("|---|" + "---:|" * len(sonuclar))
    for ad, _, _ in ISTEKLER:
        print("| %s | %s |" % (ad, " | ".join("{:,.0f} ({:,.0f})".format(*s[ad]) for s in sonuclar)))


if __name__ == "__main__":
    main()
