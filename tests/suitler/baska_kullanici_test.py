"""Another user on the same machine: the Linux agent serves only the programs
of its own user. A second user, made for the test, calls the running agent
and is refused on every route with one text, prints nothing, and is logged
once for its connection; the agent's own user is served; a second copy that
this user starts finds its probe refused and ends with 9. Linux only: Wine
has one session (the Windows decision is a unit test over a table)."""
import json
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "ortak"))
import destek
from destek import YaziciliAjanTesti, istek, log_mesajlari

KULLANICI = "tvr-baska"
RET = b'{"hata":"ajan baska bir kullanicinin oturumunda calisiyor"}\n'
ETIKET_BASKA = "^XA^FO30,30^A0N,40,40^FDbaska kullanici basmamali^FS^XZ"
ETIKET_KENDI = "^XA^FO30,30^A0N,40,40^FDajanin kendi kullanicisi^FS^XZ"

# Run as the other user: every request on one kept-alive connection, each
# reply as [status, headers, body] on standard output.
ISTEMCI = r"""
import http.client, json, sys
c = http.client.HTTPConnection("127.0.0.1", 9110, timeout=20)
sonuc = []
for yontem, yol, govde in json.loads(sys.argv[1]):
    b = {"Origin": "http://localhost:3001"}
    if govde is not None:
        b["Content-Type"] = "application/json"
    c.request(yontem, yol, body=govde, headers=b)
    y = c.getresponse()
    sonuc.append([y.status, {k.lower(): v for k, v in y.getheaders()}, y.read().decode("latin-1")])
print(json.dumps(sonuc))
"""


def kullanici_hazirla():
    """The test's second user, made once per machine (another run may make it
    at the same moment: useradd's "exists" counts as made)."""
    try:
        return pwd.getpwnam(KULLANICI)
    except KeyError:
        pass
    r = subprocess.run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                        KULLANICI], capture_output=True, text=True)
    if r.returncode not in (0, 9):
        raise AssertionError("useradd %s: %s" % (KULLANICI, r.stderr))
    return pwd.getpwnam(KULLANICI)


def olarak(g, *komut):
    """The command as user `g`, with that user's group only."""
    return ["setpriv", "--reuid=%d" % g.pw_uid, "--regid=%d" % g.pw_gid, "--clear-groups", *komut]


@unittest.skipIf(destek.WINDOWS, "one session under Wine")
class BaskaKullanici(YaziciliAjanTesti):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("making a user and running as it needs root")
        cls.g = kullanici_hazirla()

    def istemci(self, istekler):
        r = subprocess.run(olarak(self.g, "python3", "-c", ISTEMCI, json.dumps(istekler)),
                           capture_output=True, text=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_another_users_requests_are_refused_and_print_nothing(self):
        baska = json.dumps({"yazici": "", "zpl": ETIKET_BASKA})
        cevaplar = self.istemci([["GET", "/saglik", None], ["POST", "/yazdir", baska],
                                 ["GET", "/isler/1", None], ["GET", "/yazicilar", None],
                                 ["GET", "/yok", None], ["OPTIONS", "/yazdir", None]])
        for (durum, basliklar, govde), yol in zip(cevaplar[:-1], ("/saglik", "/yazdir", "/isler/1",
                                                                    "/yazicilar", "/yok")):
            self.assertEqual((durum, govde.encode("latin-1")), (403, RET), yol)
            self.assertEqual(basliklar.get("access-control-allow-origin"), "http://localhost:3001", yol)
            self.assertEqual(basliklar.get("content-type"), "application/json; charset=utf-8", yol)
            self.assertEqual(basliklar.get("access-control-allow-methods"), "POST, GET, OPTIONS, DELETE", yol)
        # The preflight is answered as ever: it tells no more than that an agent listens.
        self.assertEqual((cevaplar[-1][0], cevaplar[-1][2]), (204, ""))

        # The agent's own user is served, and its label is the only one.
        self.assertEqual(istek("GET", "/saglik").json()["durum"], "ok")
        y = istek("POST", "/yazdir", json.dumps({"yazici": "", "zpl": ETIKET_KENDI}),
                  basliklar={"Origin": "http://localhost:3001", "Content-Type": "application/json"})
        self.assertEqual(y.durum, 200, y.govde)
        self.assertEqual(self.yazici.bekle(1), [ETIKET_KENDI.encode()])
        # One line for the refused connection, with its user; no print line for it.
        mesajlar = log_mesajlari(self.a.log())
        reddedilen = [m for m in mesajlar if "reddedildi" in m]
        self.assertEqual(reddedilen, ["baska bir kullanicinin istegi reddedildi (kullanici %d): GET /saglik"
                                      % self.g.pw_uid], mesajlar)
        self.assertEqual(len([m for m in mesajlar if m.startswith("/yazdir ")]), 1, mesajlar)
        self.assertFalse([m for m in mesajlar if "belirlenemedi" in m], mesajlar)

    def test_second_copy_of_another_user_ends_with_9(self):
        klasor = tempfile.mkdtemp(prefix="tvr-baska-")
        try:
            os.chown(klasor, self.g.pw_uid, self.g.pw_gid)
            exe = os.path.join(klasor, os.path.basename(destek.AJAN))
            shutil.copy2(destek.AJAN, exe)
            os.chown(exe, self.g.pw_uid, self.g.pw_gid)
            ortam = dict(os.environ, TVR_GUNCELLEME="0", HOME=klasor)
            r = subprocess.run(olarak(self.g, exe), cwd=klasor, env=ortam, capture_output=True,
                               timeout=60, stdin=subprocess.DEVNULL)
            with open(os.path.join(klasor, "ajan.log"), encoding="utf-8") as f:
                mesajlar = log_mesajlari(f.read())
        finally:
            shutil.rmtree(klasor, ignore_errors=True)
        self.assertEqual(r.returncode, 9, mesajlar)
        self.assertEqual(mesajlar[-1], "ajan baska bir kullanicinin oturumunda calisiyor - bu kopya kapaniyor")
        # The running agent serves on.
        self.assertEqual(istek("GET", "/saglik").json()["durum"], "ok")


if __name__ == "__main__":
    unittest.main(verbosity=2)
