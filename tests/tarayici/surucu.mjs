// Drives Debian's Chromium through the example page (examples/web) the way
// a user would, from an allowed origin and from a foreign one on the
// loopback, and prints what the page saw as one JSON object.
// tests/suitler/tarayici_test.py starts the agent and the page servers and judges
// the result. With "uretim" in the settings it runs the production origin's
// scenes of uretim.mjs instead.
//
//   node surucu.mjs '{"ajan": URL, "izinli": URL, "yabanci": URL,
//                     "kapali": URL, "asili": URL, "cikti": DIR,
//                     "etiketIzinli": ZPL, "etiketYabanci": ZPL,
//                     "etiketTekrar": ZPL, "duraklatilan": QUEUE, "etiketDuraklatilan": ZPL,
//                     "etiketIptal": ZPL}'
//
// "duraklatilan" (optional) names a CUPS queue that the caller has paused
// (cupsdisable, CUPS_SERVER in the environment): the page prints to it, and
// once it shows the job held the queue is enabled again (cupsenable).
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { chromium } from "playwright-core";

const ayar = JSON.parse(process.argv[2]);

// The machine has no network beyond loopback: every background service of
// Chromium that would reach out is switched off, and a new empty profile
// keeps earlier runs from mattering.
const BAYRAKLAR = ["--no-sandbox", "--disable-gpu", "--disable-background-networking",
  "--disable-component-update", "--disable-sync", "--no-first-run", "--disable-quic"];

const sonuc = { konsol: [], ag: [] };
let sahne = ""; // which part of the run a request belongs to

/** One browser with a fresh profile and one page; `is` gets the helpers. */
async function tarayiciyla(ekBayraklar, is) {
  const profil = fs.mkdtempSync(path.join(os.tmpdir(), "tvr-chromium-"));
  const tarayici = await chromium.launchPersistentContext(profil, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [...BAYRAKLAR, ...ekBayraklar],
    viewport: { width: 900, height: 820 },
  });
  try {
    const sayfa = tarayici.pages()[0] ?? await tarayici.newPage();
    sayfa.on("console", (m) => sonuc.konsol.push(m.text()));
    sayfa.on("pageerror", (h) => sonuc.konsol.push(`pageerror: ${h.message}`));
    await agiIzle(tarayici, sayfa);

    const kutu = async (id) => {
      const el = sayfa.locator(`#${id}[data-tur]`);
      await el.waitFor({ timeout: 30000 });
      return { tur: await el.getAttribute("data-tur"), metin: await el.innerText() };
    };
    const modulle = (islem, arg, yer = sayfa) => yer.evaluate(async ([islem, arg]) => {
      const m = await import("./ajan-istemcisi.js");
      try {
        return { cevap: await m[islem](...arg) };
      } catch (h) {
        return { hata: { ad: h.name, tur: h.tur, mesaj: h.message, durum: h.durum, zamanAsimi: h.zamanAsimi,
                         is: h.is ?? null, anahtar: h.anahtar ?? null, izin: h.izin ?? null } };
      }
    }, [islem, arg]);
    // The result box gets data-tur once the page knows how the job ended.
    const etiketiYazdir = async (zpl) => {
      await sayfa.fill("#zpl", zpl);
      await sayfa.click("#yazdir");
      const k = await kutu("sonuc");
      return { ...k, isDurumu: await sayfa.locator("#sonuc").getAttribute("data-is-durumu"),
               izin: await sayfa.locator("#sonuc").getAttribute("data-izin") };
    };
    const yaziciListesi = async () => {
      await sayfa.locator("#yazicilar[data-tur]").waitFor({ timeout: 30000 });
      return sayfa.locator("#yazicilar li").evaluateAll((l) =>
        l.map((li) => ({ ad: li.dataset.yazici, durum: li.dataset.durum, metin: li.textContent })));
    };
    await is({ tarayici, sayfa, kutu, modulle, etiketiYazdir, yaziciListesi });
  } finally {
    await tarayici.close();
    fs.rmSync(profil, { recursive: true, force: true });
  }
}

// What reached the agent and what it answered, including replies that the
// browser withholds from the page: only the network layer sees those.
async function agiIzle(tarayici, sayfa) {
  const cdp = await tarayici.newCDPSession(sayfa);
  await cdp.send("Network.enable");
  const istekler = new Map();
  // Extra-info events may come before the request they belong to is
  // reported; their status waits here until it is.
  const erkenDurumlar = new Map();
  cdp.on("Network.requestWillBeSent", (o) => {
    if (o.request.url.startsWith(ayar.ajan)) {
      const tur = Object.entries(o.request.headers)
        .find(([ad]) => ad.toLowerCase() === "content-type")?.[1] ?? "";
      istekler.set(o.requestId, { sahne, yontem: o.request.method, url: o.request.url, tur,
                                  durum: erkenDurumlar.get(o.requestId) ?? 0, hata: "" });
      erkenDurumlar.delete(o.requestId);
      sonuc.ag.push(istekler.get(o.requestId));
    }
  });
  // The raw reply's status comes in the extra info, which the browser
  // reports also for replies it withholds from the page.
  cdp.on("Network.responseReceivedExtraInfo", (o) => {
    const k = istekler.get(o.requestId);
    if (k) k.durum = o.statusCode;
    else erkenDurumlar.set(o.requestId, o.statusCode);
  });
  cdp.on("Network.responseReceived", (o) => {
    const k = istekler.get(o.requestId);
    if (k) k.durum = o.response.status;
  });
  cdp.on("Network.loadingFailed", (o) => {
    const k = istekler.get(o.requestId);
    if (k) k.hata = o.corsErrorStatus?.corsError ?? o.errorText;
  });
}

// Navigations a foreign page can start without asking anyone: a hidden
// frame, a link the user clicks and HTML forms. None carries an allowed
// Origin (a GET navigation carries none at all), so the agent must refuse
// each of them; what reached it and its answers are recorded, as the
// browser sent them.
async function yabanciGezinmeler(tarayici, sayfa) {
  const gorulen = [];
  const kaydet = async (yanit) => {
    const ad = sahne; // before the wait below, which the next step may outrun
    const istek = yanit.request();
    // The foreign page itself asks for the health report on load: only
    // the print paths count here.
    if (![ayar.ajan + "/test", ayar.ajan + "/yazdir"].includes(istek.url())) return;
    const b = await istek.allHeaders();
    gorulen.push({ ad, yontem: istek.method(), url: istek.url(), durum: yanit.status(),
                   kaynak: b["origin"] ?? "", site: b["sec-fetch-site"] ?? "",
                   mod: b["sec-fetch-mode"] ?? "", hedef: b["sec-fetch-dest"] ?? "" });
  };
  tarayici.on("response", kaydet);
  const yanitBekle = (yol) => sayfa.waitForResponse((y) => y.url() === ayar.ajan + yol, { timeout: 30000 });
  try {
    sahne = "cerceve";
    await sayfa.goto(ayar.yabanci);
    let bekleyen = yanitBekle("/test");
    await sayfa.evaluate((adres) => {
      const f = document.createElement("iframe");
      f.hidden = true;
      f.src = adres + "/test";
      document.body.append(f);
    }, ayar.ajan);
    await bekleyen;

    sahne = "baglanti";
    await sayfa.evaluate((adres) => {
      const a = document.createElement("a");
      a.id = "ajana-git";
      a.href = adres + "/test";
      a.textContent = "etiket";
      document.body.append(a);
    }, ayar.ajan);
    bekleyen = yanitBekle("/test");
    await sayfa.click("#ajana-git");
    await bekleyen;
    // The page now shows the agent's answer; the next step leaves it.
    await sayfa.waitForURL(ayar.ajan + "/test", { timeout: 30000 });

    // A text/plain form whose one field spells a JSON body: the classic
    // way for a page to post JSON without a preflight.
    for (const [yol, govde] of [["/yazdir", { zpl: ayar.etiketYabanci }], ["/test", { en: 33, boy: 22 }]]) {
      sahne = "form" + yol;
      await sayfa.goto(ayar.yabanci);
      bekleyen = yanitBekle(yol);
      await sayfa.evaluate(([hedef, json]) => {
        const f = document.createElement("form");
        f.method = "post";
        f.enctype = "text/plain";
        f.action = hedef;
        const alan = document.createElement("input");
        alan.type = "hidden";
        alan.name = json.slice(0, -1) + ',"x":"';
        alan.value = '"}';
        f.append(alan);
        document.body.append(f);
        f.submit();
      }, [ayar.ajan + yol, JSON.stringify(govde)]);
      await bekleyen;
      await sayfa.waitForURL(ayar.ajan + yol, { timeout: 30000 });
    }
  } finally {
    tarayici.off("response", kaydet);
  }
  return gorulen;
}

// A print to the paused queue: the page shows the job held and why, offers
// to cancel it (a first label, cancelled, that must never arrive), and,
// once the queue is enabled, shows the second sent.
async function duraklatilmisKuyruk(sayfa, kutu) {
  const sonuc = {};
  await sayfa.selectOption("#yazici", ayar.duraklatilan);
  await sayfa.fill("#zpl", ayar.etiketIptal);
  await sayfa.click("#yazdir");
  await sayfa.locator("#sonuc[data-is-durumu=bekletiliyor]").waitFor({ timeout: 30000 });
  await sayfa.locator("#iptal:visible").click({ timeout: 30000 });
  const iptal = sayfa.locator("#sonuc[data-is-durumu=iptal][data-tur]");
  await iptal.waitFor({ timeout: 30000 });
  sonuc.iptal = { metin: await iptal.innerText(), tur: await iptal.getAttribute("data-tur"),
                  dugmeGizli: await sayfa.locator("#iptal").isHidden() };
  await sayfa.fill("#zpl", ayar.etiketDuraklatilan);
  await sayfa.click("#yazdir");
  const bekleyen = sayfa.locator("#sonuc[data-is-durumu=bekletiliyor]");
  await bekleyen.waitFor({ timeout: 30000 });
  sonuc.bekletiliyor = await bekleyen.innerText();
  await sayfa.screenshot({ path: path.join(ayar.cikti, "duraklatilmis-kuyruk.png"), fullPage: true });
  execFileSync("cupsenable", [ayar.duraklatilan]);
  const k = await kutu("sonuc");
  sonuc.son = { ...k, isDurumu: await sayfa.locator("#sonuc").getAttribute("data-is-durumu") };
  await sayfa.selectOption("#yazici", "");
  return sonuc;
}

// A print whose first reply is lost: the request reaches the agent, which
// prints and answers, and the connection then drops before the page sees
// the answer. The client module must try again with the same key.
async function cevabiDusurulen(sayfa, modulle) {
  const sonuc = { istekler: [] };
  const yol = ayar.ajan + "/yazdir";
  await sayfa.route(yol, async (route) => {
    const istek = route.request();
    if (istek.method() !== "POST") {
      await route.continue();
      return;
    }
    sonuc.istekler.push({ anahtar: istek.headers()["idempotency-key"] ?? "", govde: istek.postData() });
    // Each reply as the agent sent it; the first never reaches the page.
    const yanit = await route.fetch();
    const kayit = { durum: yanit.status(), govde: await yanit.text() };
    if (sonuc.istekler.length === 1) {
      sonuc.dusurulen = kayit;
      await route.abort("connectionreset");
    } else {
      sonuc.ikinci = kayit;
      await route.fulfill({ response: yanit });
    }
  });
  try {
    sonuc.cagri = await modulle("yazdir", [ayar.etiketTekrar]);
  } finally {
    await sayfa.unroute(yol);
  }
  return sonuc;
}

// A print that failed after the spooler had every byte: the agent's 500
// names the job, and the module must hand its number to the page. The
// reply is the agent's shape, given here; the agent's own is tested apart.
async function belirsizSonuc(sayfa, modulle) {
  const yol = ayar.ajan + "/yazdir";
  let istekler = 0;
  await sayfa.route(yol, async (route) => {
    const istek = route.request();
    if (istek.method() !== "POST") {
      await route.continue();
      return;
    }
    ++istekler;
    await route.fulfill({
      status: 500,
      headers: { "access-control-allow-origin": istek.headers()["origin"] ?? "",
                 "content-type": "application/json; charset=utf-8" },
      body: '{"hata":"EndDocPrinter başarısız (baglanti koptu)","is":42}\n',
    });
  });
  try {
    return { ...(await modulle("yazdir", ["^XA^FDbelirsiz^FS^XZ"])), istekler };
  } finally {
    await sayfa.unroute(yol);
  }
}

// The pages on the loopback: the foreign origin first, then the allowed one.
async function geriDonguSayfalari() {
  await tarayiciyla([], async ({ tarayici, sayfa, kutu, modulle, etiketiYazdir, yaziciListesi }) => {
    // A foreign page first: had it printed anything, that job would come
    // before the allowed page's jobs.
    sahne = "yabanci";
    await sayfa.goto(ayar.yabanci);
    const yabanci = {};
    yabanci.ajan = await kutu("ajan");
    yabanci.yazdir = await etiketiYazdir(ayar.etiketYabanci);
    // A plain-text post needs no preflight, so the browser sends it as it is:
    // the agent itself must refuse it.
    yabanci.duzMetin = await sayfa.evaluate(async ([adres, zpl]) => {
      try {
        const c = await fetch(adres + "/yazdir", { method: "POST", body: JSON.stringify({ zpl }) });
        return { durum: c.status, metin: await c.text() };
      } catch (h) {
        return { hata: String(h) };
      }
    }, [ayar.ajan, ayar.etiketYabanci]);
    await sayfa.screenshot({ path: path.join(ayar.cikti, "yabanci-kaynak.png"), fullPage: true });
    sonuc.yabanci = yabanci;
    sonuc.gezinmeler = await yabanciGezinmeler(tarayici, sayfa);

    sahne = "izinli";
    await sayfa.goto(ayar.izinli);
    const izinli = {};
    izinli.ajan = await kutu("ajan");
    izinli.yazicilar = await sayfa.locator("#yazici option").allTextContents();
    izinli.yaziciDurumlari = await yaziciListesi();
    izinli.yazdir = await etiketiYazdir(ayar.etiketIzinli);
    await sayfa.screenshot({ path: path.join(ayar.cikti, "izinli-kaynak.png"), fullPage: true });
    if (ayar.duraklatilan) {
      izinli.duraklatilmis = await duraklatilmisKuyruk(sayfa, kutu);
    }
    izinli.tekrar = await cevabiDusurulen(sayfa, modulle);
    izinli.belirsiz = await belirsizSonuc(sayfa, modulle);
    izinli.saglik = await modulle("saglik", []);
    izinli.testEtiketi = await modulle("testEtiketi", [{ en: 50, boy: 40 }]);
    izinli.yaziciHatasi = await modulle("yazdir", ["^XA^XZ", { yazici: "Olmayan_Yazici" }]);
    izinli.bosEtiket = await modulle("yazdir", [" \n "]);
    izinli.gecersizSonSure = await modulle("yazdir", ["^XA^XZ", { sonSure: 0 }]);
    // The job the page followed until it was sent can no longer be cancelled.
    const gonderilen = /iş (\d+)\./.exec(izinli.yazdir.metin);
    izinli.iptalGonderilen = await modulle("isiIptalEt", [gonderilen ? Number(gonderilen[1]) : 0]);
    izinli.kapali = await modulle("saglik", [{ adres: ayar.kapali }]);
    izinli.asili = await modulle("saglik", [{ adres: ayar.asili, sureMs: 500 }]);
    // What a printer says of itself, through the module and on the page.
    izinli.yaziciYok = await modulle("yazici", ["Olmayan_Yazici"]);
    izinli.yaziciSozu = await modulle("yazici", ["Depo_Etiket"]);
    await sayfa.selectOption("#yazici", "Depo_Etiket");
    await sayfa.click("#sor");
    izinli.yazicidan = await kutu("yazicidan");
    sonuc.izinli = izinli;
  });
}

if (ayar.uretim) {
  const { uretimSahneleri } = await import("./uretim.mjs");
  await uretimSahneleri(ayar, { tarayiciyla, sonuc, sahneyeGec: (ad) => { sahne = ad; } });
} else {
  await geriDonguSayfalari();
}

process.stdout.write(JSON.stringify(sonuc) + "\n");
