#!/usr/bin/env python3
"""A virtual network label printer: listens on 127.0.0.1:PORT (9100, the raw
port of a network Zebra printer) and stores the bytes of each connection,
unchanged, as one job file in a folder.

    tests/fikstur/sanal_yazici.py FOLDER [PORT]

A connection that carries no bytes is not a job (CUPS' socket backend probes
the printer that way). A job file appears only once its connection has closed (it is written under a
temporary name and then renamed), so a test never reads half a job. Names
are is-<number>.bin in the order the connections closed.
"""
import itertools
import os
import socketserver
import sys
import threading


class Yazici(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, adres, klasor):
        self.klasor = klasor
        self.kilit = threading.Lock()
        mevcut = [int(a[3:-4]) for a in os.listdir(klasor) if a.startswith("is-") and a.endswith(".bin")]
        self.sayac = itertools.count(max(mevcut, default=0) + 1)
        super().__init__(adres, Baglanti)


class Baglanti(socketserver.BaseRequestHandler):
    def handle(self):
        parcalar = []
        while True:
            parca = self.request.recv(65536)
            if not parca:
                break
            parcalar.append(parca)
        if not parcalar:
            return  # a connection that carries no bytes (a probe) is no job
        sunucu = self.server
        with sunucu.kilit:
            no = next(sunucu.sayac)
        gecici = os.path.join(sunucu.klasor, f".is-{no}.yaziliyor")
        with open(gecici, "wb") as f:
            f.write(b"".join(parcalar))
        os.replace(gecici, os.path.join(sunucu.klasor, f"is-{no}.bin"))


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: sanal_yazici.py FOLDER [PORT]")
    klasor = sys.argv[1]
    port = int(sys.argv[2]) if len(sys.argv) == 3 else 9100
    os.makedirs(klasor, exist_ok=True)
    with Yazici(("127.0.0.1", port), klasor) as sunucu:
        sunucu.serve_forever()


if __name__ == "__main__":
    main()
