// Client for the Tavrinel Zebra print agent that runs on the user's own
// machine. Copy this file into a web application and import it as an ES
// module; it needs no build step and no other file.
//
//   import { saglik, yazdir, testEtiketi, AjanHatasi } from "./ajan-istemcisi.js";
//   const cevap = await yazdir("^XA^FO50,50^A0N,40,40^FDMerhaba^FS^XZ");
//
// Every call gives up after a time limit and fails with an AjanHatasi whose
// `tur` tells the three things a page must handle differently apart:
//   "ajan-calismiyor"  nothing answers on the agent's port (not installed,
//                      not started), it did not answer in time, or the
//                      browser keeps this page off the local machine (a
//                      public site needs the user's local network access
//                      permission in current Chrome and Edge)
//   "ajan-reddetti"    the agent answered but refused: this page's origin is
//                      not allowed, or the request was wrong (empty label,
//                      no printer); `mesaj` says which
//   "yazici-hatasi"    the agent took the label but the printer or its
//                      spooler failed; `mesaj` holds the spooler's words

export const AJAN_ADRESI = "http://127.0.0.1:9110";

// A print waits for the spooler to accept the job; a few seconds are normal
// on a busy machine, much more means something hangs.
export const VARSAYILAN_SURE_MS = 10000;

// The probe that tells a refusal from an absent agent needs only a connect.
const YOKLAMA_SURE_MS = 2000;

export class AjanHatasi extends Error {
  constructor(tur, mesaj, { durum = 0, zamanAsimi = false } = {}) {
    super(mesaj);
    this.name = "AjanHatasi";
    this.tur = tur;
    this.durum = durum; // HTTP status when the page could read the reply, else 0
    this.zamanAsimi = zamanAsimi;
  }
}

/** The agent's health report: version, printers, the printer it would choose. */
export function saglik(secenekler = {}) {
  return istek("/saglik", undefined, secenekler);
}

/**
 * Prints a ZPL label program unchanged. Without `yazici` the agent chooses
 * the printer (a Zebra-named one first). Resolves to the agent's reply:
 * { bayt, hedef, ok, yazici }.
 */
export function yazdir(zpl, { yazici = "", ...secenekler } = {}) {
  return istek("/yazdir", { yazici, zpl }, secenekler);
}

/** Prints the agent's ruler test label; sizes in millimetres (50 x 40 by default). */
export function testEtiketi({ en = 50, boy = 40, yazici = "", ...secenekler } = {}) {
  return istek("/test", { yazici, en, boy }, secenekler);
}

async function istek(yol, govde, { adres = AJAN_ADRESI, sureMs = VARSAYILAN_SURE_MS } = {}) {
  const iptal = new AbortController();
  const zamanlayici = setTimeout(() => iptal.abort(), sureMs);
  let cevap;
  let metin;
  try {
    // A JSON body makes the browser ask the agent first (a CORS preflight);
    // the agent lets only its allowed origins through.
    cevap = await fetch(adres + yol, {
      method: govde === undefined ? "GET" : "POST",
      headers: govde === undefined ? undefined : { "content-type": "application/json" },
      body: govde === undefined ? undefined : JSON.stringify(govde),
      cache: "no-store",
      signal: iptal.signal,
    });
    metin = await cevap.text();
  } catch (hata) {
    if (iptal.signal.aborted) {
      throw new AjanHatasi("ajan-calismiyor",
        `Yazdirma ajani ${sureMs} ms icinde cevap vermedi` +
          (govde === undefined ? "" : " (etiket yine de basilmis olabilir)"),
        { zamanAsimi: true });
    }
    // The browser hides why a request failed: a closed port and a reply
    // withheld for a foreign origin look the same. An opaque request
    // succeeds whenever something answers, so it tells the two apart.
    if (await ajanCevapVeriyor(adres)) {
      throw new AjanHatasi("ajan-reddetti",
        `Yazdirma ajani bu sayfaya izin vermiyor (kaynak ${location.origin} izinli degil)`);
    }
    // A public page without the browser's local network access permission
    // fails here too: the browser blocks even the probe.
    throw new AjanHatasi("ajan-calismiyor",
      `Yazdirma ajani calismiyor (${adres}) ya da tarayici bu sayfanin ona ulasmasina ` +
        "izin vermiyor (yerel ag erisimi izni)");
  } finally {
    clearTimeout(zamanlayici);
  }

  let veri;
  try {
    veri = JSON.parse(metin);
  } catch {
    veri = { hata: metin.trim() };
  }
  if (cevap.ok) {
    return veri;
  }
  const neden = (veri && veri.hata) || `HTTP ${cevap.status}`;
  if (cevap.status >= 500) {
    throw new AjanHatasi("yazici-hatasi", `Yazici hatasi: ${neden}`, { durum: cevap.status });
  }
  throw new AjanHatasi("ajan-reddetti", `Yazdirma ajani istegi reddetti: ${neden}`, { durum: cevap.status });
}

async function ajanCevapVeriyor(adres) {
  const iptal = new AbortController();
  const zamanlayici = setTimeout(() => iptal.abort(), YOKLAMA_SURE_MS);
  try {
    await fetch(adres + "/saglik", { mode: "no-cors", cache: "no-store", signal: iptal.signal });
    return true;
  } catch {
    return false;
  } finally {
    clearTimeout(zamanlayici);
  }
}
