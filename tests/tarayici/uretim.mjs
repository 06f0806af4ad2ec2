// The example page on its production origin, https://mes.example.com, as
// Chromium sees it there: served over https from a public address, so that
// the browser applies its local network access rules to every request to
// 127.0.0.1. surucu.mjs runs these scenes when the settings say "uretim";
// tests/suitler/tarayici_test.py starts it inside a network and mount namespace of
// its own, where
//   - 203.0.113.10 (TEST-NET-3, a public address to Chromium) is on a veth
//     interface, and this driver serves examples/web there on port 443 with
//     a certificate of a throw-away CA, which Chromium is told to trust
//     (--ignore-certificate-errors-spki-list) for the names mapped to it
//     (--host-resolver-rules);
//   - 127.0.0.1:9110 is this driver's counting bridge to the real agent,
//     which runs in the caller's namespace (through a Unix socket the caller
//     forwards): every request that reaches the agent is recorded with the
//     scene it came in, as the agent's side saw it;
//   - /etc/chromium is a private bind mount, so that the managed policy this
//     driver writes for a scene is Chromium's and nobody else's.
//
// Settings (JSON): { uretim: true, ajan, kapali, web, sertifika, anahtar,
//   spki, kopru, politikaKlasoru, cikti, etiketler: { ad: ZPL, ... } }
import { spawn } from "node:child_process";
import fs from "node:fs";
import https from "node:https";
import net from "node:net";
import os from "node:os";
import path from "node:path";

export const URETIM = "https://mes.example.com";
const PORTAL = "https://portal.example.net"; // another site that frames the page
const ADRES = "203.0.113.10";
// The time limit of a call that waits for the user's answer.
const SURE_MS = 1500;
const TURLER = { ".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8" };

// examples/web, and /cerceve.html: a page of another origin that frames the
// production page, with `allow` as given in its query.
// What a Firefox scene's page posted to /sonuc, in order.
const raporlar = [];

function sayfaSunucusu(ayar) {
  const sunucu = https.createServer({ cert: fs.readFileSync(ayar.sertifika), key: fs.readFileSync(ayar.anahtar) },
    (istek, yanit) => {
      const url = new URL(istek.url, `https://${istek.headers.host}`);
      if (istek.method === "POST" && url.pathname === "/sonuc") {
        let govde = "";
        istek.on("data", (p) => { govde += p; });
        istek.on("end", () => {
          raporlar.push(JSON.parse(govde));
          yanit.writeHead(204).end();
        });
        return;
      }
      if (url.pathname === "/firefox-sahnesi.html") {
        yanit.writeHead(200, { "content-type": TURLER[".html"], "cache-control": "no-store" });
        yanit.end(fs.readFileSync(path.join(path.dirname(new URL(import.meta.url).pathname), "firefox-sahnesi.html")));
        return;
      }
      if (url.pathname === "/cerceve.html") {
        const izin = url.searchParams.get("allow");
        yanit.writeHead(200, { "content-type": TURLER[".html"] });
        yanit.end(`<!doctype html><title>portal</title><iframe id="mes" src="${URETIM}/index.html"` +
          `${izin ? ` allow="${izin}"` : ""} width="900" height="700"></iframe>`);
        return;
      }
      const dosya = path.join(ayar.web, path.normalize(url.pathname).replace(/^\/+/, ""));
      if (!dosya.startsWith(ayar.web) || !fs.existsSync(dosya) || !fs.statSync(dosya).isFile()) {
        yanit.writeHead(404).end();
        return;
      }
      yanit.writeHead(200, { "content-type": TURLER[path.extname(dosya)] ?? "application/octet-stream",
                             "cache-control": "no-store" });
      yanit.end(fs.readFileSync(dosya));
    });
  return new Promise((tamam) => sunucu.listen(443, ADRES, () => tamam(sunucu)));
}

// 127.0.0.1:9110 here, the agent behind it: each request line is recorded.
function kopru(ayar, gelenler, sahneAdi) {
  const sunucu = net.createServer((istemci) => {
    const ajan = net.connect(ayar.kopru);
    istemci.on("data", (parca) => {
      for (const m of parca.toString("latin1").matchAll(/(?:^|\r\n)(GET|POST|OPTIONS|HEAD|DELETE|PUT) (\S+) HTTP\/1\.1\r\n/g)) {
        gelenler.push({ sahne: sahneAdi(), yontem: m[1], yol: m[2] });
      }
    });
    istemci.pipe(ajan).pipe(istemci);
    const kapat = () => { istemci.destroy(); ajan.destroy(); };
    istemci.on("error", kapat);
    ajan.on("error", kapat);
  });
  return new Promise((tamam) => sunucu.listen(9110, "127.0.0.1", () => tamam(sunucu)));
}

export async function uretimSahneleri(ayar, { tarayiciyla, sonuc, sahneyeGec }) {
  let sahne = "";
  const gec = (ad) => { sahne = ad; sahneyeGec(ad); };
  const gelenler = [];
  const sunucular = [await sayfaSunucusu(ayar), await kopru(ayar, gelenler, () => sahne)];
  const bayraklar = [`--ignore-certificate-errors-spki-list=${ayar.spki}`,
    `--host-resolver-rules=MAP mes.example.com ${ADRES}, MAP portal.example.net ${ADRES}`];
  const politikaDosyasi = path.join(ayar.politikaKlasoru, "tavrinel.json");
  const uretim = {};
  // One browser, a managed policy (or none) and a permission state (or none).
  const sahnede = async (ad, { politika, izin }, is) => {
    gec(ad);
    if (politika) fs.writeFileSync(politikaDosyasi, JSON.stringify(politika));
    try {
      await tarayiciyla(bayraklar, async (a) => {
        if (izin) {
          const cdp = await a.tarayici.newCDPSession(a.sayfa);
          await cdp.send("Browser.setPermission", { permission: { name: "loopback-network" }, setting: izin,
                                                     origin: URETIM });
        }
        uretim[ad] = await is(a);
      });
    } finally {
      fs.rmSync(politikaDosyasi, { force: true });
    }
  };
  const izinKutusu = async (yer) => {
    const k = yer.locator("#izin[data-durum]");
    await k.waitFor({ state: "attached", timeout: 30000 });
    return { durum: await k.getAttribute("data-durum"), metin: await k.textContent() };
  };
  // What the page shows in its permission box, every text in turn, and
  // the module's permission events.
  const izle = (sayfa) => sayfa.evaluate(async () => {
    const m = await import("./ajan-istemcisi.js");
    window.gorulen = { kutu: [], olaylar: [] };
    m.izinOlaylari.addEventListener("izin", (o) => window.gorulen.olaylar.push(o.detail));
    const kutu = document.getElementById("izin");
    new MutationObserver(() => window.gorulen.kutu.push(kutu.textContent))
      .observe(kutu, { childList: true, characterData: true, subtree: true });
  });
  const gorulen = (sayfa) => sayfa.evaluate(() => window.gorulen);
  const ulasan = (ad) => gelenler.filter((g) => g.sahne === ad).map((g) => `${g.yontem} ${g.yol}`);
  // What the page asked the browser for, refused requests included.
  const istenen = (ad) => sonuc.ag.filter((i) => i.sahne === ad).map((i) => `${i.yontem} ${new URL(i.url).pathname}`);

  try {
    // Granted: the page reads the agent at once and prints; an agent not
    // listening is an absent agent, not a permission.
    await sahnede("verildi", { izin: "granted" }, async ({ sayfa, kutu, modulle, etiketiYazdir }) => {
      await sayfa.goto(`${URETIM}/index.html`);
      const r = { izin: await izinKutusu(sayfa), ajan: await kutu("ajan") };
      r.yazdir = await etiketiYazdir(ayar.etiketler.verildi);
      r.kapali = await modulle("saglik", [{ adres: ayar.kapali }]);
      return r;
    });

    // Denied: told so at load and at a print; nothing reaches the agent.
    // Then the module's wait for an answer, with the browser's question
    // played by a stand-in permission and a fetch that waits on it (a
    // headless browser never asks): the time limit does not run while it
    // is open, the same request goes on once allowed, and a refusal is
    // izin-yok.
    await sahnede("reddedildi", { izin: "denied" }, async ({ tarayici, sayfa, kutu, etiketiYazdir }) => {
      await sayfa.goto(`${URETIM}/index.html`);
      const r = { izin: await izinKutusu(sayfa), ajan: await kutu("ajan") };
      r.yazdir = await etiketiYazdir(ayar.etiketler.reddedildi);
      r.ulasan = ulasan("reddedildi");
      gec("soru");
      await sayfa.evaluate(() => {
        const izin = new EventTarget();
        izin.state = "prompt";
        navigator.permissions.query = async () => izin;
        const gercek = window.fetch;
        // Each request goes out once, when the answer is "granted".
        window.fetch = (url, secenek) => new Promise((tamam, hata) => {
          const bak = () => {
            if (izin.state === "granted") tamam(gercek(url, secenek));
            else if (izin.state === "denied") hata(new TypeError("Failed to fetch"));
            else return;
            izin.removeEventListener("change", bak);
          };
          izin.addEventListener("change", bak);
          bak();
          secenek?.signal?.addEventListener("abort", () => {
            izin.removeEventListener("change", bak);
            hata(new DOMException("aborted", "AbortError"));
          });
        });
        window.izniSec = (durum) => { izin.state = durum; izin.dispatchEvent(new Event("change")); };
      });
      const soru = async (cevap, zpl) => {
        await sayfa.evaluate(([zpl, cevap, sureMs]) => {
          window.izniSec("prompt");
          const soru = window.soru = { olaylar: [] };
          // A module of its own, whose permission is the stand-in.
          soru.bitti = import(`./ajan-istemcisi.js?soru-${cevap}`).then((m) => {
            m.izinOlaylari.addEventListener("izin", (o) => soru.olaylar.push(o.detail));
            return m.yazdir(zpl, { sureMs });
          }).then((c) => ({ cevap: c }), (h) => ({ hata: { tur: h.tur, izin: h.izin ?? null, mesaj: h.message,
                                                          zamanAsimi: h.zamanAsimi } }));
        }, [zpl, cevap, SURE_MS]);
        // Twice the call's time limit, with the question open.
        await sayfa.waitForTimeout(2 * SURE_MS);
        const acikken = await sayfa.evaluate(async () => {
          const bitmis = await Promise.race([window.soru.bitti.then(() => true), new Promise((c) => setTimeout(c, 0, false))]);
          return { bitmis, olaylar: [...window.soru.olaylar] };
        });
        if (cevap === "granted") {
          const cdp = await tarayici.newCDPSession(sayfa);
          await cdp.send("Browser.setPermission", { permission: { name: "loopback-network" }, setting: "granted",
                                                     origin: URETIM });
        }
        await sayfa.evaluate((cevap) => window.izniSec(cevap), cevap);
        const son = await sayfa.evaluate(async () => ({ ...(await window.soru.bitti), olaylar: window.soru.olaylar }));
        return { acikken, son };
      };
      r.soruRet = await soru("denied", ayar.etiketler.soruRet);
      r.soruIzin = await soru("granted", ayar.etiketler.soruIzin);
      r.soruUlasan = ulasan("soru");
      return r;
    });

    // Not yet asked, set so through the DevTools protocol or as a new
    // profile has it: the page leaves the agent alone until the click.
    for (const [ad, izin] of [["soruluyor", "prompt"], ["varsayilan", undefined]]) {
      await sahnede(ad, { izin }, async ({ sayfa, etiketiYazdir }) => {
        await sayfa.goto(`${URETIM}/index.html`);
        const r = { izin: await izinKutusu(sayfa) };
        r.ajan = { metin: await sayfa.locator("#ajan").innerText(), tur: await sayfa.locator("#ajan").getAttribute("data-tur") };
        r.baglanGorunur = await sayfa.locator("#baglan").isVisible();
        await izle(sayfa);
        r.tiklamadanOnce = ulasan(ad);
        r.tarayicidanOnce = istenen(ad);
        r.yazdir = await etiketiYazdir(ayar.etiketler[ad]);
        r.gorulen = await gorulen(sayfa);
        r.sonIzin = await izinKutusu(sayfa);
        await sayfa.screenshot({ path: path.join(ayar.cikti, `uretim-${ad}.png`), fullPage: true });
        return r;
      });
    }

    // Not yet asked, and the user clicks "Ajana bağlan": izinIste() lets
    // the browser ask (headless Chromium refuses at once, and remembers).
    await sahnede("baglan", {}, async ({ sayfa }) => {
      await sayfa.goto(`${URETIM}/index.html`);
      const r = { izin: await izinKutusu(sayfa) };
      r.tiklamadanOnce = ulasan("baglan");
      r.tarayicidanOnce = istenen("baglan");
      r.baglanGorunur = await sayfa.locator("#baglan").isVisible();
      if (r.baglanGorunur) {
        await sayfa.click("#baglan");
        await sayfa.locator("#ajan[data-izin]").waitFor({ timeout: 30000 });
      }
      r.ajan = { metin: await sayfa.locator("#ajan").innerText(), izin: await sayfa.locator("#ajan").getAttribute("data-izin") };
      r.sonIzin = await izinKutusu(sayfa);
      // A browser that knows neither permission name (Firefox): the module
      // cannot tell, calls at once, and names both causes of a failure.
      r.bilinmiyor = await sayfa.evaluate(async () => {
        navigator.permissions.query = async ({ name }) => {
          throw new TypeError(`The provided value '${name}' is not a valid enum value of type PermissionName.`);
        };
        const m = await import("./ajan-istemcisi.js?bilinmiyor");
        const r = { durum: await m.izinDurumu() };
        try {
          r.cevap = await m.saglik();
        } catch (h) {
          r.hata = { tur: h.tur, izin: h.izin ?? null, mesaj: h.message };
        }
        return r;
      });
      return r;
    });

    // The managed policy, by either name, naming the production origin and
    // the portal that frames it: no permission set, the page prints; a
    // frame prints with allow= and is refused without it.
    for (const ad of ["LoopbackNetworkAllowedForUrls", "LocalNetworkAccessAllowedForUrls"]) {
      await sahnede(ad, { politika: { [ad]: [URETIM, PORTAL] } }, async ({ sayfa, kutu, modulle, etiketiYazdir }) => {
        await sayfa.goto(`${URETIM}/index.html`);
        const r = { izin: await izinKutusu(sayfa), ajan: await kutu("ajan") };
        r.yazdir = await etiketiYazdir(ayar.etiketler[ad]);
        if (ad !== "LoopbackNetworkAllowedForUrls") return r;
        await sayfa.screenshot({ path: path.join(ayar.cikti, "uretim-politika.png"), fullPage: true });
        r.cerceve = {};
        for (const [izin, zpl] of [["loopback-network", ayar.etiketler.cerceveIzinli], ["", ayar.etiketler.cerceveIzinsiz]]) {
          await sayfa.goto(`${PORTAL}/cerceve.html${izin ? `?allow=${izin}` : ""}`);
          const cerceve = await (await sayfa.waitForSelector("#mes")).contentFrame();
          r.cerceve[izin || "yok"] = { izin: await izinKutusu(cerceve), yazdir: await modulle("yazdir", [zpl], cerceve) };
        }
        return r;
      });
    }

    // Firefox on the production origin, its policy (or none) in
    // policies.json of its distribution folder, bound for this run, with the
    // throw-away CA among its certificates. Its pages report to /sonuc.
    for (const [ad, politika] of [["firefoxPolitika", { SkipDomains: ["mes.example.com"] }], ["firefoxPolitikasiz", null]]) {
      gec(ad);
      const politikalar = { Certificates: { Install: [ayar.ca] } };
      if (politika) politikalar.LocalNetworkAccess = politika;
      fs.writeFileSync(path.join(ayar.firefoxDagitim, "policies.json"), JSON.stringify({ policies: politikalar }));
      // Without the policy the print waits for the user's answer: once the
      // page said so, a few seconds more show that nothing left the browser.
      uretim[ad] = await firefoxla(ayar, `${URETIM}/firefox-sahnesi.html?` +
        new URLSearchParams({ zpl: ayar.etiketler[ad], kapali: ayar.kapali }),
        politika ? (r) => r.son : (r) => r.olay?.bekleniyor, politika ? 0 : 3000);
      uretim[ad].ulasan = ulasan(ad);
    }
  } finally {
    for (const s of sunucular) s.close();
  }
  sonuc.uretim = uretim;
  sonuc.ajanaUlasan = gelenler;
}

// One headless Firefox on `adres`, with a new profile, until its page sent
// a report that `yeter` accepts and `sonra` ms more have passed, or for at
// most 30 s; what the page reported by then.
async function firefoxla(ayar, adres, yeter, sonra) {
  const profil = fs.mkdtempSync(path.join(os.tmpdir(), "tvr-firefox-"));
  const once = raporlar.length;
  const firefox = spawn("firefox-esr", ["--headless", "--no-remote", "--profile", profil, adres],
                        { stdio: "ignore", detached: true, env: { ...process.env, MOZ_HEADLESS: "1" } });
  const son = Date.now() + 30000;
  while (Date.now() < son && !raporlar.slice(once).some(yeter)) {
    await new Promise((c) => setTimeout(c, 100));
  }
  await new Promise((c) => setTimeout(c, sonra));
  process.kill(-firefox.pid, "SIGTERM");
  await new Promise((c) => (firefox.exitCode !== null ? c() : firefox.once("exit", c)));
  fs.rmSync(profil, { recursive: true, force: true });
  return { raporlar: raporlar.slice(once) };
}
