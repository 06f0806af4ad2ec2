// Client for the Tavrinel Zebra print agent that runs on the user's own
// machine. Copy this file into a web application and import it as an ES
// module; it needs no build step and no other file.
//
//   import { yazdir, isDurumu, izinIste, izinOlaylari, AjanHatasi } from "./ajan-istemcisi.js";
//   const cevap = await yazdir("^XA^FO50,50^A0N,40,40^FDMerhaba^FS^XZ");
//   const is = await isiIzle(cevap.is);   // until sent, failed or cancelled
//   if (is.durum === "bekletiliyor") await isiIptalEt(cevap.is);
//   await yazdir(zpl, { sonSure: 60 });  // cancelled by the agent if not sent in 60 s
//
// Every call gives up after a time limit and fails with an AjanHatasi whose
// `tur` tells the things a page must handle differently apart:
//   "izin-yok"         the browser keeps this page off the local machine:
//                      the user's "local network access" permission is not
//                      given yet (`izin` "bekliyor") or was refused
//                      (`izin` "reddedildi"); nothing reached the agent, and
//                      `mesaj` says what to do
//   "ajan-calismiyor"  nothing answers on the agent's port (not installed,
//                      not started), or it did not answer in time
//   "ajan-reddetti"    the agent answered but refused: this page's origin is
//                      not allowed, the request was wrong (empty label, no
//                      printer), or the agent on this machine belongs to
//                      another user's session (a terminal server, several
//                      people logged on); `mesaj` says which
//   "yazici-hatasi"    the agent took the label but the printer or its
//                      spooler failed; `mesaj` holds the spooler's words.
//                      With `is` set, the spooler has the job and all of
//                      its bytes but did not confirm it: the label may
//                      still print, so follow it (isiIzle(h.is)) rather
//                      than print it again
// The messages are for the user to read, in Turkish.
//
// The permission. Chrome and Edge let a page on another address (the
// production site) reach 127.0.0.1 only with the user's "local network
// access" permission, or a policy that grants it. The module reads it through
// the Permissions API ("loopback-network", else the older name
// "local-network-access") and follows its `change` (izinOlaylari, below).
// While it is "prompt", nothing calls the agent before the user did
// something: the first print, or izinIste() from a click, makes the browser
// ask, so that the question comes when the user asked to print. While the
// browser asks, the module sends the event "izin" with `bekleniyor` true (the
// text "izin bekleniyor"); that wait does not count against the call's time
// limit, and the same request goes on once the user allows it. A page that is
// itself on this machine (localhost) needs no permission.
// Where the browser cannot tell the state (a browser that knows neither name,
// as Firefox before its local network access prompt; a plain-http page,
// which can never be granted it), the module cannot tell a blocked page from
// an absent agent: it then says "ajan-calismiyor" and names both causes, as
// the message says. Firefox 153 knows "loopback-network", but its managed
// policy (LocalNetworkAccess) leaves the state at "prompt" while it lets the
// requests through: there the first print or izinIste() reads the agent.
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

// The agent's refusal (403) of a page in another user's session: the port's
// agent serves the person who started it, and this user cannot print there.
export const BASKA_OTURUM_HATASI = "ajan baska bir kullanicinin oturumunda calisiyor";

export class AjanHatasi extends Error {
  constructor(tur, mesaj, { durum = 0, zamanAsimi = false, izin, is } = {}) {
    super(mesaj);
    this.name = "AjanHatasi";
    this.tur = tur;
    this.durum = durum; // HTTP status when the page could read the reply, else 0
    this.zamanAsimi = zamanAsimi;
    this.izin = izin; // "bekliyor" or "reddedildi" with "izin-yok"
    this.anahtar = undefined; // a print's Idempotency-Key, to try it again safely
    this.is = is; // a failed print's job that may still print, to follow; else undefined
  }
}

// ---- The browser's local network access permission -------------------------

// Tried in this order; a browser that knows neither throws on both.
const IZIN_ADLARI = ["loopback-network", "local-network-access"];

/** What to show a person for each permission state, with what to do. */
export const IZIN_METINLERI = {
  granted: "Tarayıcı bu sayfanın yazdırma ajanına bağlanmasına izin veriyor.",
  prompt: "Tarayıcı, bu sayfanın bu bilgisayardaki yazdırma ajanına bağlanması için " +
    "yerel ağ erişimi izni isteyecek: yazdırınca tarayıcının sorusuna \"İzin ver\" deyin.",
  denied: "Tarayıcı bu sayfanın bu bilgisayardaki yazdırma ajanına bağlanmasına izin vermiyor " +
    "(yerel ağ erişimi izni reddedildi). Adres çubuğundaki site ayarlarından (kilit simgesi) " +
    "yerel ağ erişimine izin verip sayfayı yenileyin; yönetilen bir bilgisayarda BT'den bu site " +
    "için tarayıcı politikasını isteyin.",
};

/** The text shown while the browser asks the user. */
export const IZIN_BEKLENIYOR = "izin bekleniyor";

/**
 * Events about the permission: "izin", a CustomEvent whose `detail` is
 * { durum, bekleniyor, mesaj }: `durum` the state ("granted", "prompt",
 * "denied", or null when the browser cannot tell), `bekleniyor` true while
 * a call waits for the user's answer.
 */
export const izinOlaylari = new EventTarget();

let izinKaydi; // a promise of the PermissionStatus, or of null
let izinAdi; // the name this browser knows it by
let istendi = false; // a call was allowed to make the browser ask
let bekleyenler = 0; // calls waiting for the user's answer

// A page on the loopback itself reaches the agent without any permission.
function sayfaBuMakinede() {
  // Outside a page (a test under Node) there is no location: no permission to read.
  const ad = globalThis.location?.hostname ?? "";
  return ad === "localhost" || ad.endsWith(".localhost") || ad === "[::1]" || /^127\./.test(ad);
}

function izinKaydiniAl() {
  izinKaydi ??= (async () => {
    // An insecure page can never be granted it: its state tells nothing.
    if (sayfaBuMakinede() || !globalThis.isSecureContext || !navigator.permissions) return null;
    for (const name of IZIN_ADLARI) {
      try {
        const kayit = await navigator.permissions.query({ name });
        izinAdi = name;
        kayit.addEventListener("change", () => izinBildir());
        return kayit;
      } catch {
        // this browser does not know the name
      }
    }
    return null;
  })();
  return izinKaydi;
}

function izinBildir() {
  izinKaydi.then((kayit) => {
    const durum = kayit ? kayit.state : null;
    const bekleniyor = bekleyenler > 0 && durum === "prompt";
    izinOlaylari.dispatchEvent(new CustomEvent("izin", {
      detail: { durum, bekleniyor, mesaj: bekleniyor ? IZIN_BEKLENIYOR : (IZIN_METINLERI[durum] ?? "") },
    }));
  });
}

/**
 * The permission's state as the browser tells it: "granted", "prompt",
 * "denied", or null when it cannot tell (or the page needs none).
 */
export async function izinDurumu() {
  const kayit = await izinKaydiniAl();
  return kayit ? kayit.state : null;
}

/**
 * Call from a click: lets the browser ask the user for the permission now
 * (the first print does the same) and resolves to the health report once
 * the agent answered.
 */
export function izinIste(secenekler = {}) {
  istendi = true;
  return saglik(secenekler);
}

function izinHatasi(izin) {
  return new AjanHatasi("izin-yok",
    izin === "bekliyor" ? IZIN_METINLERI.prompt : IZIN_METINLERI.denied, { izin });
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
 * without the risk of a second label. `zpl` may also be a Uint8Array: the
 * label's exact bytes (a printer's code page, binary graphics), which the
 * agent sends as they are ("zpl64" in base64; `bayt` counts them).
 * `sonSure` (seconds, 1 to 86400): a job not sent to the printer by then is
 * cancelled by the agent ("iptal", reason "sure-doldu"), so a label held by a
 * paused or unreachable printer does not come out an hour later. On Windows
 * only a job still in the queue can expire: one whose bytes went to the
 * printer's port has left it.
 */
export function yazdir(zpl, { yazici = "", anahtar, sonSure, ...secenekler } = {}) {
  const govde = zpl instanceof Uint8Array ? { yazici, zpl64: taban64(zpl) } : { yazici, zpl };
  return yazdirmaIstegi("/yazdir", sureyle(govde, sonSure), anahtar, secenekler);
}

// Standard base64 with its padding and no line breaks, as "zpl64" takes it.
function taban64(baytlar) {
  if (typeof baytlar.toBase64 === "function") return baytlar.toBase64();
  let ikili = "";
  for (let i = 0; i < baytlar.length; i += 0x8000) {
    ikili += String.fromCharCode(...baytlar.subarray(i, i + 0x8000));
  }
  return btoa(ikili);
}

/** Prints the agent's ruler test label; sizes in millimetres (50 x 40 by default). */
export function testEtiketi({ en = 50, boy = 40, yazici = "", anahtar, sonSure, ...secenekler } = {}) {
  return yazdirmaIstegi("/test", sureyle({ yazici, en, boy }, sonSure), anahtar, secenekler);
}

/**
 * Cancels a job this agent printed that has not gone out yet; resolves to
 * its state, "durum" "iptal". A job already sent fails with "ajan-reddetti"
 * and `durum` 409; on Windows that is every job no longer in the queue.
 */
export function isiIptalEt(no, secenekler = {}) {
  return istek(`/isler/${encodeURIComponent(no)}`, undefined, { ...secenekler, yontem: "DELETE" });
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
  "sure-doldu": "süresinde basılmadı",
  "kafa-sicak": "yazıcı kafası çok sıcak",
  "tampon-dolu": "yazıcının belleği dolu",
  "cevap-yok": "yazıcı cevap vermedi",
};

function sureyle(govde, sonSure) {
  return sonSure === undefined ? govde : { ...govde, son_sure: sonSure };
}

async function yazdirmaIstegi(yol, govde, anahtar, secenekler) {
  // A print is what the user asked for: the browser may ask now.
  istendi = true;
  const ilkAnahtar = anahtar ?? crypto.randomUUID();
  try {
    return await istek(yol, govde, { ...secenekler, anahtar: ilkAnahtar });
  } catch (hata) {
    if (hata instanceof AjanHatasi) hata.anahtar = ilkAnahtar;
    throw hata;
  }
}

async function istek(yol, govde, { adres = AJAN_ADRESI, sureMs = VARSAYILAN_SURE_MS, anahtar, yontem } = {}) {
  const kayit = await izinKaydiniAl();
  if (kayit?.state === "prompt" && !istendi) {
    throw izinHatasi("bekliyor");
  }
  const iptal = new AbortController();
  // The time limit runs only while the browser is not asking the user: a
  // request stays pending for as long as its question is open.
  let zamanlayici;
  let soruyor = false;
  const izniIzle = () => {
    const sorulabilir = kayit?.state === "prompt";
    if (sorulabilir !== soruyor) {
      soruyor = sorulabilir;
      bekleyenler += soruyor ? 1 : -1;
      izinBildir();
    }
    if (!soruyor && zamanlayici === undefined) {
      zamanlayici = setTimeout(() => iptal.abort(), sureMs);
    }
  };
  kayit?.addEventListener("change", izniIzle);
  izniIzle();
  let cevap;
  let metin;
  try {
    // A JSON body (and the Idempotency-Key header) makes the browser ask the
    // agent first (a CORS preflight); the agent lets only its allowed
    // origins through.
    const gonder = () => fetch(adres + yol, {
      method: yontem ?? (govde === undefined ? "GET" : "POST"),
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
    // A refused permission blocks every request before it leaves the
    // browser. The state is read afresh: the browser may have changed it
    // for this very request (a refusal, or headless Chromium, which
    // refuses at once).
    const simdi = await guncelIzin(kayit);
    if (simdi === "denied") {
      throw izinHatasi("reddedildi");
    }
    // The browser hides why a request failed: a closed port and a reply
    // withheld for a foreign origin look the same. An opaque request
    // succeeds whenever something answers, so it tells the two apart.
    if (await ajanCevapVeriyor(adres)) {
      throw new AjanHatasi("ajan-reddetti",
        `Yazdırma ajanı bu sayfaya izin vermiyor (kaynak ${location.origin} izinli değil)`);
    }
    // A browser that tells the permission asks only once a connection
    // succeeded: a failure with the question never asked is an absent
    // agent. One that cannot tell blocks even the probe without a word.
    throw new AjanHatasi("ajan-calismiyor", kayit
      ? `Yazdırma ajanı çalışmıyor (${adres})`
      : `Yazdırma ajanı çalışmıyor (${adres}) ya da tarayıcı bu sayfanın ona ulaşmasına ` +
        "izin vermiyor (yerel ağ erişimi izni)");
  } finally {
    clearTimeout(zamanlayici);
    kayit?.removeEventListener("change", izniIzle);
    if (soruyor) {
      bekleyenler -= 1;
      izinBildir();
    }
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
  if (cevap.status === 403 && neden === BASKA_OTURUM_HATASI) {
    throw new AjanHatasi("ajan-reddetti",
      "Bu bilgisayardaki yazdırma ajanı başka bir kullanıcının oturumunda çalışıyor; " +
        "bu oturumdan yazdırılamaz (etiketler o kullanıcının yazıcılarına gitmesin diye)",
      { durum: cevap.status });
  }
  if (cevap.status >= 500) {
    // A failure with a job number came after the spooler had every byte:
    // nobody knows yet whether the label comes out. The same key gets this
    // reply again and prints nothing; the job tells the outcome.
    if (veri && Number.isInteger(veri.is)) {
      throw new AjanHatasi("yazici-hatasi",
        `Yazıcı hatası: ${neden} (etiket yine de basılmış olabilir: ${veri.is} numaralı işi izleyin)`,
        { durum: cevap.status, is: veri.is });
    }
    throw new AjanHatasi("yazici-hatasi", `Yazıcı hatası: ${neden}`, { durum: cevap.status });
  }
  throw new AjanHatasi("ajan-reddetti", `Yazdırma ajanı isteği reddetti: ${neden}`, { durum: cevap.status });
}

/** The permission's state now, asked again; null when the browser cannot tell. */
async function guncelIzin(kayit) {
  if (!kayit) return null;
  try {
    return (await navigator.permissions.query({ name: izinAdi })).state;
  } catch {
    return kayit.state;
  }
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
