"""Support for the suites that speak to the agent as a hostile local program
would: raw connections, a byte stream cut into replies, reading until the
agent closes, and floods that stop by themselves.

Every connection goes to 127.0.0.1 only, and every loop here is bounded in
count and in time."""
import socket
import time

import destek
from destek import Yanit

HOST = b"127.0.0.1:9110"


def baglan(sure=10):
    return socket.create_connection(("127.0.0.1", destek.PORT), timeout=sure)


def istek_basi(yontem, yol, basliklar=(), surum=b"1.1"):
    """A request line and header block (with Host), ended by the empty line."""
    satirlar = [b"%s %s HTTP/%s" % (yontem, yol, surum), b"Host: " + HOST]
    satirlar += list(basliklar)
    return b"\r\n".join(satirlar) + b"\r\n\r\n"


def yanitlari_ayir(veri):
    """Cuts a byte stream into whole replies (framed by Content-Length; none
    on 1xx, 204 and 304). Returns the replies and the bytes left over."""
    yanitlar = []
    while True:
        bas, ayrac, geri = veri.partition(b"\r\n\r\n")
        if not ayrac:
            return yanitlar, veri
        y = Yanit(bas + b"\r\n\r\n")
        uzunluk = y.baslik("Content-Length")
        n = 0 if (y.durum in (204, 304) or y.durum < 200 or uzunluk is None) else int(uzunluk)
        if len(geri) < n:
            return yanitlar, veri
        y.govde = geri[:n]
        yanitlar.append(y)
        veri = geri[n:]


def sonuna_kadar_oku(s, sure):
    """Reads until the agent closes the connection, for at most `sure`
    seconds. Returns the bytes and whether the connection ended (a reset
    counts as an end)."""
    son = time.monotonic() + sure
    parcalar = []
    while True:
        kalan = son - time.monotonic()
        if kalan <= 0:
            return b"".join(parcalar), False
        s.settimeout(kalan)
        try:
            p = s.recv(65536)
        except socket.timeout:
            return b"".join(parcalar), False
        except (ConnectionResetError, ConnectionAbortedError):
            return b"".join(parcalar), True
        if not p:
            return b"".join(parcalar), True
        parcalar.append(p)


def bir_yanit_oku(s, sure):
    """One whole reply from `s` within `sure` seconds, or None when it does
    not come (the connection ended or stayed silent)."""
    son = time.monotonic() + sure
    veri = b""
    while True:
        yanitlar, _ = yanitlari_ayir(veri)
        if yanitlar:
            return yanitlar[0]
        kalan = son - time.monotonic()
        if kalan <= 0:
            return None
        s.settimeout(kalan)
        try:
            p = s.recv(65536)
        except (socket.timeout, ConnectionResetError, ConnectionAbortedError):
            return None
        if not p:
            return None
        veri += p


def sureli_istek(yontem, yol, sure):
    """One request on a new connection. Returns the reply (None when none
    came within `sure` seconds) and the seconds it took."""
    basla = time.monotonic()
    try:
        with baglan(sure) as s:
            s.sendall(istek_basi(yontem, yol, [b"Connection: close"]))
            y = bir_yanit_oku(s, sure)
    except OSError:
        y = None
    return y, time.monotonic() - basla


def sel_gonder(s, bloklar, en_cok, sure):
    """Sends the blocks that the iterator `bloklar` yields until `en_cok`
    bytes went out, the agent stopped taking them (closed or reset), or
    `sure` seconds passed. Returns the bytes sent and whether the agent cut
    the connection."""
    son = time.monotonic() + sure
    gonderilen = 0
    for blok in bloklar:
        if gonderilen >= en_cok or time.monotonic() > son:
            break
        s.settimeout(max(0.1, son - time.monotonic()))
        try:
            s.sendall(blok)
        except socket.timeout:
            break
        except (BrokenPipeError, ConnectionResetError, ConnectionAbortedError):
            return gonderilen, True
        gonderilen += len(blok)
    return gonderilen, False


def tepe_bellek_kib(pid):
    """The peak resident memory of the process so far (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as f:
        for satir in f:
            if satir.startswith("VmHWM:"):
                return int(satir.split()[1])
    raise AssertionError("no VmHWM for process %d" % pid)
