// Client for the Tavrinel Zebra print agent that runs on the user's own
// machine. Copy this file into a web application and import it as an ES
// module; it needs no build step and no other file.
//
//   import { yazdir, isDurumu, AjanHatasi } from "./ajan-istemcisi.js";
//   const cevap = await yazdir("^XA^FO50,50^A0N,40,40^FDMerhaba^FS^XZ");
//   const is = await isiIzle(cevap.is);   // until sent, failed or cancelled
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
// The messages are for the user to read, in Turkish.
//
// A print carries an Idempotency-Key, one per call: when the request fails
// without any reply (the connection dropped), the module sends it once more
// with the same key, and the agent prints a label it already printed for that
// key no second time; it answers with the first reply instead.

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
    this.anahtar = undefined; // a print's Idempotency-Key, to try it again safely
  }
}

/** The agent's health report: version, printers, the printer it would choose. */
export function saglik(secenekler = {}) {
  return istek("/saglik", undefined, secenekler);
}

/**
 * Prints a ZPL label program unchanged. Without `yazici` the agent chooses
 * the printer (a Zebra-named one first). Resolves to the agent's reply:
 * { bayt, hedef, is, ok, yazici }, `is` being the spooler's job number.
 * `anahtar` is the Idempotency-Key (a new crypto.randomUUID() by default);
 * pass the `anahtar` of a failed call's AjanHatasi to try that print again
 * without the risk of a second label.
 */
export function yazdir(zpl, { yazici = "", anahtar, ...secenekler } = {}) {
  return yazdirmaIstegi("/yazdir", { yazici, zpl }, anahtar, secenekler);
}

/** Prints the agent's ruler test label; sizes in millimetres (50 x 40 by default). */
export function testEtiketi({ en = 50, boy = 40, yazici = "", anahtar, ...secenekler } = {}) {
  return yazdirmaIstegi("/test", { yazici, en, boy }, anahtar, secenekler);
}

/**
 * The state of a job this agent printed: { durum, is, nedenler, yazici }.
 * `durum` is one of "kuyrukta", "gonderiliyor", "bekletiliyor", "hata",
 * "gonderildi", "iptal", "bilinmiyor"; DURUM_METINLERI and NEDEN_METINLERI
 * hold the words to show for them.
 */
export function isDurumu(no, { yaziciyaSor = false, ...secenekler } = {}) {
  // With yaziciyaSor the agent also asks the label printer itself (see
  // yazici()), and a job sent to a printer that holds it unprinted is "hata".
  const sorgu = yaziciyaSor ? "?yaziciya-sor=1" : "";
  return istek(`/isler/${encodeURIComponent(no)}${sorgu}`, undefined, secenekler);
}

/** The printers with their state: { yazicilar: [{ ad, durum, isler, nedenler, secilen }] }. */
export function yazicilar(secenekler = {}) {
  return istek("/yazicilar", undefined, secenekler);
}

/**
 * One printer's entry as in yazicilar(), plus what the label printer itself
 * says: yazicidan = { soruldu, neden_sorulmadi?, durum, nedenler,
 * bekleyen_etiket? }. Only a Zebra printer on a raw TCP port is asked; the
 * answer takes up to about 2 s.
 */
export function yazici(ad, secenekler = {}) {
  return istek(`/yazicilar/${encodeURIComponent(ad)}`, undefined, secenekler);
}

/** The job states after which nothing changes any more by itself. */
export const SON_DURUMLAR = ["gonderildi", "hata", "iptal"];

/**
 * Asks for a job's state every `aralikMs` until it is one of SON_DURUMLAR or
 * `enFazlaMs` have passed, and resolves to the last state seen. `gelince` is
 * called with each state as it comes in (to show it). Only a state that the
 * agent could not give ends it with an AjanHatasi.
 */
export async function isiIzle(no, { gelince = () => {}, aralikMs = 500, enFazlaMs = 30000, ...secenekler } = {}) {
  const son = performance.now() + enFazlaMs;
  for (;;) {
    const durum = await isDurumu(no, secenekler);
    gelince(durum);
    if (SON_DURUMLAR.includes(durum.durum) || performance.now() + aralikMs > son) {
      return durum;
    }
    await new Promise((c) => setTimeout(c, aralikMs));
  }
}

/** What to show a person for each job state. */
export const DURUM_METINLERI = {
  kuyrukta: "kuyrukta bekliyor",
  gonderiliyor: "yazıcıya gönderiliyor",
  bekletiliyor: "bekletiliyor",
  hata: "yazdırılamıyor, yazıcıya bakılmalı",
  gonderildi: "yazıcıya gönderildi",
  iptal: "iptal edildi",
  bilinmiyor: "durumu bilinmiyor",
};

/** What to show a person for each printer state. */
export const YAZICI_DURUM_METINLERI = {
  hazir: "hazır",
  mesgul: "meşgul",
  duraklatildi: "duraklatıldı",
  hata: "hata",
};

/** What to show a person for the printer's own state (yazicidan.durum). */
export const YAZICIDAN_DURUM_METINLERI = {
  hazir: "hazır",
  duraklatildi: "duraklatıldı",
  hata: "hata",
  bilinmiyor: "bilinmiyor",
};

/** Why a printer was not asked, or could not be (yazicidan.neden_sorulmadi). */
export const SORULMADI_METINLERI = {
  "tcp-degil": "yazıcı bir TCP portundan yazdırmıyor",
  "dil-bilinmiyor": "bir Zebra yazıcısı değil",
  "cevap-yok": "şu an sorulamadı",
  "baglanilamadi": "yazıcıya bağlanılamadı",
};

/** What to show a person for each reason a job or printer gives. */
export const NEDEN_METINLERI = {
  "cevrimdisi": "yazıcı çevrimdışı",
  "kagit-bitti": "etiket bitti",
  "kapak-acik": "kapak açık",
  "kagit-sikisti": "etiket sıkıştı",
  "serit-bitti": "şerit bitti",
  "duraklatildi": "yazıcı duraklatıldı",
  "mudahale-gerekli": "yazıcıda birinin bakması gerekiyor",
  "hata": "yazıcı hatası",
  "kafa-sicak": "yazıcı kafası çok sıcak",
  "tampon-dolu": "yazıcının belleği dolu",
  "cevap-yok": "yazıcı cevap vermedi",
};

async function yazdirmaIstegi(yol, govde, anahtar, secenekler) {
  const ilkAnahtar = anahtar ?? crypto.randomUUID();
  try {
    return await istek(yol, govde, { ...secenekler, anahtar: ilkAnahtar });
  } catch (hata) {
    if (hata instanceof AjanHatasi) hata.anahtar = ilkAnahtar;
    throw hata;
  }
}

async function istek(yol, govde, { adres = AJAN_ADRESI, sureMs = VARSAYILAN_SURE_MS, anahtar } = {}) {
  const iptal = new AbortController();
  const zamanlayici = setTimeout(() => iptal.abort(), sureMs);
  let cevap;
  let metin;
  try {
    // A JSON body (and the Idempotency-Key header) makes the browser ask the
    // agent first (a CORS preflight); the agent lets only its allowed
    // origins through.
    const gonder = () => fetch(adres + yol, {
      method: govde === undefined ? "GET" : "POST",
      headers: govde === undefined ? undefined
        : { "content-type": "application/json", "idempotency-key": anahtar },
      body: govde === undefined ? undefined : JSON.stringify(govde),
      cache: "no-store",
      signal: iptal.signal,
    });
    try {
      cevap = await gonder();
    } catch (hata) {
      // No reply at all: the request may or may not have reached the
      // agent. A print is sent once more, with the same key, when this
      // page can reach the agent at all (else the second try fails the
      // same way, and a refused origin is told apart below).
      if (govde === undefined || iptal.signal.aborted || !(await ajanaUlasiliyor(adres, iptal.signal))) {
        throw hata;
      }
      cevap = await gonder();
    }
    metin = await cevap.text();
  } catch (hata) {
    if (iptal.signal.aborted) {
      throw new AjanHatasi("ajan-calismiyor",
        `Yazdırma ajanı ${sureMs} ms içinde cevap vermedi` +
          (govde === undefined ? "" : " (etiket yine de basılmış olabilir)"),
        { zamanAsimi: true });
    }
    // The browser hides why a request failed: a closed port and a reply
    // withheld for a foreign origin look the same. An opaque request
    // succeeds whenever something answers, so it tells the two apart.
    if (await ajanCevapVeriyor(adres)) {
      throw new AjanHatasi("ajan-reddetti",
        `Yazdırma ajanı bu sayfaya izin vermiyor (kaynak ${location.origin} izinli değil)`);
    }
    // A public page without the browser's local network access permission
    // fails here too: the browser blocks even the probe.
    throw new AjanHatasi("ajan-calismiyor",
      `Yazdırma ajanı çalışmıyor (${adres}) ya da tarayıcı bu sayfanın ona ulaşmasına ` +
        "izin vermiyor (yerel ağ erişimi izni)");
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
    throw new AjanHatasi("yazici-hatasi", `Yazıcı hatası: ${neden}`, { durum: cevap.status });
  }
  throw new AjanHatasi("ajan-reddetti", `Yazdırma ajanı isteği reddetti: ${neden}`, { durum: cevap.status });
}

/** Whether this page may read the agent's replies: a plain GET of the health report. */
async function ajanaUlasiliyor(adres, sinyal) {
  try {
    await fetch(adres + "/saglik", { cache: "no-store", signal: sinyal });
    return true;
  } catch {
    return false;
  }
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
