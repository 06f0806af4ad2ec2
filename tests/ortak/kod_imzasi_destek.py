"""A test code-signing CA and certificate, made here with openssl: the CA
(ca.pem), and a code-signing certificate under it in a PKCS#12 file
(imza.p12) whose password is random and kept, owner-only, in `parola`
beside it. Made once per folder and then reused, so a build signed with it
is not signed again on every run."""
import os
import secrets
import subprocess
from types import SimpleNamespace

# The code-signing certificate: what Windows looks for in a publisher's one.
KOD_IMZALAMA_EKLERI = """basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
"""


def _openssl(*arguman, klasor):
    subprocess.run(["openssl", *arguman], cwd=klasor, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def ca_yap(klasor, ad):
    """A self-signed CA of its own in `klasor`: ca.pem and ca.key."""
    os.makedirs(klasor, exist_ok=True)
    _openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
             "-days", "3650", "-subj", "/CN=" + ad,
             "-addext", "basicConstraints=critical,CA:TRUE",
             "-addext", "keyUsage=critical,keyCertSign,cRLSign", klasor=klasor)
    return os.path.join(klasor, "ca.pem")


def hazirla(klasor):
    """The test CA and code-signing certificate in `klasor`, made if missing:
    .ca (PEM), .p12 (PKCS#12 with the key, certificate and CA) and .parola."""
    sonuc = SimpleNamespace(ca=os.path.join(klasor, "ca.pem"), p12=os.path.join(klasor, "imza.p12"),
                            parola_dosyasi=os.path.join(klasor, "parola"))
    if not os.path.exists(sonuc.p12):
        os.makedirs(klasor, exist_ok=True)
        ca_yap(klasor, "Tavrinel Test Kod Imzalama CA")
        with open(os.path.join(klasor, "ekler.cnf"), "w") as f:
            f.write(KOD_IMZALAMA_EKLERI)
        _openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "imza.key", "-out", "imza.csr",
                 "-subj", "/O=Tavrinel/CN=Tavrinel Test Yayinci", klasor=klasor)
        _openssl("x509", "-req", "-in", "imza.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                 "-days", "3650", "-extfile", "ekler.cnf", "-out", "imza.pem", klasor=klasor)
        # A fresh random password, so that a search for it finds only where
        # it really went; handed to openssl through its environment.
        parola = secrets.token_urlsafe(18)
        fd = os.open(sonuc.parola_dosyasi, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
        with os.fdopen(fd, "w") as f:
            f.write(parola)
        subprocess.run(["openssl", "pkcs12", "-export", "-inkey", "imza.key", "-in", "imza.pem",
                        "-certfile", "ca.pem", "-name", "Tavrinel Test Yayinci",
                        "-out", "imza.p12.tmp", "-passout", "env:TVR_TEST_PAROLA"],
                       cwd=klasor, check=True, env=dict(os.environ, TVR_TEST_PAROLA=parola))
        os.replace(os.path.join(klasor, "imza.p12.tmp"), sonuc.p12)
    with open(sonuc.parola_dosyasi) as f:
        sonuc.parola = f.read()
    return sonuc


def dogrula(dosya, ca):
    """`osslsigncode verify` of a signed program or MSI against the CA
    `ca`: (exit code, its output)."""
    s = subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", dosya],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, errors="replace")
    return s.returncode, s.stdout
