#!/usr/bin/env python3
"""A private CUPS server with raw queues to the virtual label printer.

    tests/fikstur/ozel_cups.py baslat DIR    start (again); idempotent
    tests/fikstur/ozel_cups.py durdur DIR    stop what baslat started

baslat copies /etc/cups to DIR/etc (the machine's own configuration is never
used or changed), points every file cupsd writes into DIR, lets it listen only
on the unix socket DIR/cups.sock (no network listener, no browsing), starts
cupsd and the virtual printer (tests/fikstur/sanal_yazici.py, jobs in
DIR/isler), and creates three raw queues that send to the virtual printer:

    ZDesigner_GK420t   a Zebra-named printer
    Ofis_Lazer         the CUPS default
    Depo_Etiket

(CUPS does not allow spaces in queue names.) It prints the environment a test
needs and writes the same lines to DIR/ortam:

    export CUPS_SERVER=DIR/cups.sock
    export TVR_SANAL_YAZICI_ISLERI=DIR/isler

The virtual printer listens on 127.0.0.1:9100, or on TVR_SANAL_YAZICI_PORTU
when that is set (so that two copies can run side by side).
TVR_SANAL_YAZICI_KOMUTU names another virtual printer program, called with
the same two arguments, the job folder and the port (scripts/run uses the
one that draws previews, tools/sanal-yazici). Must run as root:
cupsd drops to the lp user only for its backends.
"""
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import time

KUYRUKLAR = ["ZDesigner_GK420t", "Ofis_Lazer", "Depo_Etiket"]
VARSAYILAN = "Ofis_Lazer"
BURASI = os.path.dirname(os.path.abspath(__file__))


def yollar(dizin):
    dizin = os.path.abspath(dizin)
    return {
        "dizin": dizin,
        "etc": os.path.join(dizin, "etc"),
        "soket": os.path.join(dizin, "cups.sock"),
        "isler": os.path.join(dizin, "isler"),
        "cupsd_pid": os.path.join(dizin, "cupsd.pid"),
        "yazici_pid": os.path.join(dizin, "sanal_yazici.pid"),
        "ortam": os.path.join(dizin, "ortam"),
    }


def yazici_komutu(isler, port):
    komut = os.environ.get("TVR_SANAL_YAZICI_KOMUTU")
    bas = shlex.split(komut) if komut else [sys.executable, os.path.join(BURASI, "sanal_yazici.py")]
    return bas + [isler, str(port)]


def yazici_portu():
    return int(os.environ.get("TVR_SANAL_YAZICI_PORTU", "9100"))


def pid_oku(dosya):
    """The pid in `dosya` while that process is still ours (its command line
    names the folder of `dosya`), else None: a pid left from an earlier run
    may belong to another program by now."""
    try:
        with open(dosya) as f:
            pid = int(f.read().strip())
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            komut = f.read()
        return pid if os.path.dirname(dosya).encode() in komut else None
    except (OSError, ValueError):
        return None


def arka_planda(komut, kayit, pid_dosyasi):
    """Starts a daemon detached from our stdio (ctest waits for its pipes)."""
    with open(kayit, "ab") as cikti:
        p = subprocess.Popen(komut, stdin=subprocess.DEVNULL, stdout=cikti, stderr=cikti,
                             start_new_session=True)
    with open(pid_dosyasi, "w") as f:
        f.write(f"{p.pid}\n")
    return p


def yapilandir(y):
    """A fresh copy of /etc/cups whose files all live under DIR."""
    d = y["dizin"]
    if os.path.exists(y["etc"]):
        shutil.rmtree(y["etc"])
    shutil.copytree("/etc/cups", y["etc"], symlinks=True)
    for ad in ("printers.conf", "printers.conf.O", "classes.conf", "subscriptions.conf", "lpoptions"):
        try:
            os.remove(os.path.join(y["etc"], ad))
        except FileNotFoundError:
            pass
    for alt in ("spool", "spool/tmp", "cache", "state", "state/certs", "log"):
        os.makedirs(os.path.join(d, alt), exist_ok=True)
    # The backends run as lp: they read the spool files and walk the path to them.
    for yol in (d, os.path.join(d, "spool"), os.path.join(d, "spool/tmp")):
        os.chmod(yol, 0o755 if yol == d else 0o1777 if yol.endswith("tmp") else 0o755)

    dosyalar = os.path.join(y["etc"], "cups-files.conf")
    with open(dosyalar) as f:
        satirlar = [s for s in f.read().splitlines()
                    if s.split(" ", 1)[0] not in {"ServerRoot", "ErrorLog", "AccessLog", "PageLog", "RequestRoot",
                                                  "TempDir", "CacheDir", "StateDir", "LogFileGroup"}]
    satirlar += [
        f"ServerRoot {y['etc']}",
        f"ErrorLog {d}/log/error_log",
        f"AccessLog {d}/log/access_log",
        f"PageLog {d}/log/page_log",
        f"RequestRoot {d}/spool",
        f"TempDir {d}/spool/tmp",
        f"CacheDir {d}/cache",
        f"StateDir {d}/state",
        "LogFileGroup root",
    ]
    with open(dosyalar, "w") as f:
        f.write("\n".join(satirlar) + "\n")

    yapi = os.path.join(y["etc"], "cupsd.conf")
    with open(yapi) as f:
        satirlar = [s for s in f.read().splitlines()
                    if s.split(" ", 1)[0] not in {"Listen", "Port", "Browsing", "BrowseLocalProtocols",
                                                  "WebInterface", "IdleExitTimeout", "LogLevel"}]
    satirlar[:0] = [
        f"Listen {y['soket']}",
        "Browsing No",
        "BrowseLocalProtocols none",
        "WebInterface No",
        "IdleExitTimeout 0",
        "LogLevel warn",
    ]
    with open(yapi, "w") as f:
        f.write("\n".join(satirlar) + "\n")


def cups_ortami(y):
    ortam = dict(os.environ)
    ortam["CUPS_SERVER"] = y["soket"]
    return ortam


def cupsd_hazir(y):
    r = subprocess.run(["lpstat", "-r"], env=cups_ortami(y), capture_output=True, text=True)
    return r.returncode == 0 and "not running" not in r.stdout


def port_acik(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def bekle(kosul, sure, neyi):
    son = time.monotonic() + sure
    while time.monotonic() < son:
        if kosul():
            return
        time.sleep(0.1)
    sys.exit(f"ozel_cups: {neyi} did not come up within {sure} s")


def baslat(dizin):
    if os.geteuid() != 0:
        sys.exit("ozel_cups: cupsd needs root")
    y = yollar(dizin)
    os.makedirs(y["dizin"], exist_ok=True)
    os.makedirs(y["isler"], exist_ok=True)
    port = yazici_portu()

    if not pid_oku(y["yazici_pid"]):
        if port_acik(port):
            sys.exit(f"ozel_cups: 127.0.0.1:{port} is taken by another program")
        arka_planda(yazici_komutu(y["isler"], port),
                    os.path.join(y["dizin"], "sanal_yazici.log"), y["yazici_pid"])
        bekle(lambda: port_acik(port), 10, "the virtual printer")

    if not (pid_oku(y["cupsd_pid"]) and cupsd_hazir(y)):
        durdur_pid(y["cupsd_pid"])
        yapilandir(y)
        try:
            os.remove(y["soket"])
        except FileNotFoundError:
            pass
        arka_planda(["cupsd", "-f", "-c", os.path.join(y["etc"], "cupsd.conf"),
                     "-s", os.path.join(y["etc"], "cups-files.conf")],
                    os.path.join(y["dizin"], "cupsd.out"), y["cupsd_pid"])
        bekle(lambda: os.path.exists(y["soket"]) and cupsd_hazir(y), 15, "cupsd")

    ortam = cups_ortami(y)
    for ad in KUYRUKLAR:
        subprocess.run(["lpadmin", "-p", ad, "-E", "-v", f"socket://127.0.0.1:{port}", "-m", "raw",
                        "-o", "printer-is-shared=false"],
                       env=ortam, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    subprocess.run(["lpadmin", "-d", VARSAYILAN], env=ortam, check=True, stdout=subprocess.DEVNULL)

    satirlar = f"export CUPS_SERVER={y['soket']}\nexport TVR_SANAL_YAZICI_ISLERI={y['isler']}\n"
    with open(y["ortam"], "w") as f:
        f.write(satirlar)
    sys.stdout.write(satirlar)


def durdur_pid(dosya):
    pid = pid_oku(dosya)
    if pid:
        os.kill(pid, signal.SIGTERM)
        son = time.monotonic() + 5
        while time.monotonic() < son and pid_oku(dosya):
            time.sleep(0.05)
        if pid_oku(dosya):
            os.kill(pid, signal.SIGKILL)
    try:
        os.remove(dosya)
    except FileNotFoundError:
        pass


def durdur(dizin):
    y = yollar(dizin)
    durdur_pid(y["cupsd_pid"])
    durdur_pid(y["yazici_pid"])
    for ad in (y["soket"], y["ortam"]):
        try:
            os.remove(ad)
        except FileNotFoundError:
            pass


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("baslat", "durdur"):
        sys.exit("usage: ozel_cups.py baslat|durdur DIR")
    (baslat if sys.argv[1] == "baslat" else durdur)(sys.argv[2])


if __name__ == "__main__":
    main()
