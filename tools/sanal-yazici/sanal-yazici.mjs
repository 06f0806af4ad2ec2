#!/usr/bin/env node
// A virtual network label printer for development machines. It listens on
// 127.0.0.1:9100, the raw port of a network Zebra printer, so a CUPS raw
// queue (socket://127.0.0.1:9100) or any program can print to it. Each
// connection's bytes are one job, kept unchanged as is-<n>.zpl, with a PNG
// preview of each label beside it (is-<n>.png, or is-<n>-<k>.png when a job
// holds several labels).
//
// Like a network Zebra printer it serves one connection at a time (the next
// waits, unread, until the current one closes), and it answers the host
// status commands ~HQES and ~HS from its state as they arrive, each reply
// line framed between STX and ETX CR LF; the commands are not part of the
// job.
//
//   node sanal-yazici.mjs FOLDER [PORT] [--durum STATE]
//                         [--en MM] [--boy MM] [--dpmm N]
//
// Without --en/--boy the label size comes from the job's ^PW and ^LL.
//
// The printer's state, for trying what a page shows when a printer fails:
//   hazir         ready: takes and keeps every job (the default)
//   cevrimdisi    offline: refuses connections, as a switched-off printer does
//   dolu          buffer full: accepts a connection but reads nothing from it,
//                 so the sender waits; back to hazir, the held jobs are read
//   kagit-bitti   out of paper  } each takes the bytes and prints nothing:
//   kapak-acik    head open     } the jobs stay in its buffer, unprinted,
//   serit-bitti   out of ribbon } until it is back to hazir; ~HQES and ~HS
//   duraklatildi  paused        } say why
//   sessiz        reads the status commands and never answers them; prints
//   satir-modu    a printer of another language (an office printer taking
//                 plain text): prints everything it gets as a label, status
//                 commands included, and answers nothing
// It is set at start with --durum and changed while running by writing the
// word into FOLDER/durum (echo cevrimdisi > FOLDER/durum); the file always
// holds the current state.
import fs from "node:fs";
import net from "node:net";
import path from "node:path";
import { parseArgs } from "node:util";
import { fileURLToPath } from "node:url";
import { etiketOlcusu, onizlemeler, VARSAYILAN_DPMM } from "./etiket.mjs";

const IS_DESENI = /^is-(\d+)\.zpl$/;

/** Writes under a temporary name first, so a reader never sees half a file. */
function yerineYaz(yol, veri) {
  const gecici = path.join(path.dirname(yol), `.${path.basename(yol)}.yaziliyor`);
  fs.writeFileSync(gecici, veri);
  fs.renameSync(gecici, yol);
}

/** The printer's states; see the top of this file. */
export const DURUMLAR = ["hazir", "cevrimdisi", "dolu", "kagit-bitti", "kapak-acik", "serit-bitti",
                         "duraklatildi", "sessiz", "satir-modu"];
/** States in which a job is taken but kept unprinted. */
const TUTAN_DURUMLAR = ["kagit-bitti", "kapak-acik", "serit-bitti", "duraklatildi"];
/** The host status commands it answers. */
const KOMUTLAR = ["~HQES", "~HS"];

const cerceve = (satir) => `\x02${satir}\x03\r\n`;

/**
 * The reply to `komut` in state `durum`, with `tutulan` formats held in the
 * buffer, as the ZPL command reference lays it out: ~HQES one framed block
 * with the error and warning flags, ~HS three framed lines of fields.
 */
export function durumCevabi(komut, durum, tutulan = 0) {
  if (komut === "~HQES") {
    const bit = { "kagit-bitti": 1, "serit-bitti": 2, "kapak-acik": 4 }[durum] ?? 0;
    const hatalar = `${bit ? 1 : 0} 00000000 ${bit.toString(16).padStart(8, "0")}`;
    return cerceve(`\r\nPRINTER STATUS\r\n   ERRORS:         ${hatalar}\r\n` +
                   "   WARNINGS:       0 00000000 00000000\r\n");
  }
  const b = (kosul) => (kosul ? "1" : "0");
  const formatlar = String(Math.min(tutulan, 999)).padStart(3, "0");
  return cerceve(`030,${b(durum === "kagit-bitti")},${b(durum === "duraklatildi")},1218,${formatlar},` +
                 `${b(durum === "dolu")},0,0,000,0,0,0`) +
    cerceve(`000,0,${b(durum === "kapak-acik")},${b(durum === "serit-bitti")},0,2,6,0,00000000,1,000`) +
    cerceve("1234,0");
}

/**
 * Finds the status commands in `bayt` from `bas` on: the commands whole and
 * where each starts, and where the search goes on (a command cut at the end
 * is looked at again once more bytes came).
 */
export function komutlariBul(bayt, bas = 0) {
  const bulunan = [];
  let i = bas;
  for (;;) {
    const k = bayt.indexOf("~H", i, "latin1");
    if (k < 0) return { bulunan, devam: Math.max(i, bayt.length - 1) };
    const kalan = bayt.subarray(k, k + 5).toString("latin1");
    const tam = KOMUTLAR.find((c) => kalan.startsWith(c));
    if (tam) {
      bulunan.push({ komut: tam, yer: k });
      i = k + tam.length;
    } else if (KOMUTLAR.some((c) => c.startsWith(kalan) && k + c.length > bayt.length)) {
      return { bulunan, devam: k };
    } else {
      i = k + 2;
    }
  }
}
/** The control file in the job folder that holds the current state. */
export const DURUM_DOSYASI = "durum";

/**
 * Starts the printer; resolves to a SanalYazici once it listens (or, started
 * offline, once it is ready to). `kayit` gets one line per job (and per
 * failed preview, and per change of state).
 */
export async function sanalYazici({ klasor, port = 9100, durum = "hazir", en, boy, dpmm = VARSAYILAN_DPMM,
                                    kayit = console.log, izlemeMs = 200 } = {}) {
  const yazici = new SanalYazici({ klasor, port, en, boy, dpmm, kayit });
  await yazici.baslat(durum, izlemeMs);
  return yazici;
}

export class SanalYazici {
  #klasor;
  #port;
  #onizleme;
  #kayit;
  #sayac;
  #durum = "";
  #sunucu = null; // the listening server; none while offline
  #bekleyenler = []; // connections waiting their turn, unread
  #aktif = null; // the connection being read
  #tutulanlar = []; // jobs taken and not printed (paper out, paused, ...)
  // Previews are drawn one after another: the renderer is single-threaded and
  // the log then lists jobs in the order they arrived.
  #sira = Promise.resolve();
  // State changes (from the file or a call) run one at a time.
  #degisim = Promise.resolve();

  constructor({ klasor, port, en, boy, dpmm, kayit }) {
    this.#klasor = klasor;
    this.#port = port;
    this.#onizleme = { en, boy, dpmm };
    this.#kayit = kayit;
    fs.mkdirSync(klasor, { recursive: true });
    const mevcut = fs.readdirSync(klasor).map((a) => IS_DESENI.exec(a)).filter(Boolean)
      .map((m) => Number(m[1]));
    this.#sayac = Math.max(0, ...mevcut);
  }

  /** The port it listens on (or will again, while offline). */
  get port() { return this.#port; }
  get durum() { return this.#durum; }
  /** How many connections wait unread (state "dolu", or behind the one being read). */
  get bekleyenSayisi() { return this.#bekleyenler.length; }
  /** How many jobs it holds unprinted. */
  get tutulanSayisi() { return this.#tutulanlar.length; }
  get durumDosyasi() { return path.join(this.#klasor, DURUM_DOSYASI); }

  async baslat(durum, izlemeMs) {
    await this.durumAyarla(durum);
    fs.watchFile(this.durumDosyasi, { interval: izlemeMs }, () => this.#dosyadanOku());
  }

  /** Switches to `durum` (one of DURUMLAR) and writes it into the control file. */
  durumAyarla(durum) {
    if (!DURUMLAR.includes(durum)) {
      return Promise.reject(new Error(`unknown state ${durum} (one of ${DURUMLAR.join(", ")})`));
    }
    const is = this.#degisim.then(() => this.#gec(durum));
    this.#degisim = is.catch(() => {});
    return is;
  }

  async kapat() {
    fs.unwatchFile(this.durumDosyasi);
    await this.#degisim;
    for (const s of this.#bekleyenler) s.destroy();
    this.#bekleyenler = [];
    this.#aktif?.destroy();
    await this.#dinlemeyiBirak();
    await this.#sira;
  }

  #dosyadanOku() {
    let metin;
    try {
      metin = fs.readFileSync(this.durumDosyasi, "utf8").trim();
    } catch {
      return; // removed: the state stays
    }
    if (metin === this.#durum || metin === "") return;
    if (!DURUMLAR.includes(metin)) {
      this.#kayit(`${DURUM_DOSYASI} dosyasinda bilinmeyen durum "${metin}" (${DURUMLAR.join(", ")}); durum ${this.#durum} kaldi`);
      return;
    }
    this.durumAyarla(metin).catch((h) => this.#kayit(`durum degismedi: ${h.message}`));
  }

  async #gec(durum) {
    if (durum !== this.#durum) {
      if (durum === "cevrimdisi") {
        // A printer switched off drops what it held; the sender tries again.
        for (const s of this.#bekleyenler) s.destroy();
        this.#bekleyenler = [];
        this.#tutulanlar = [];
        // New connections are refused at once; jobs being read finish.
        this.#dinlemeyiBirak();
      } else {
        await this.#dinle();
      }
      const ilk = this.#durum === "";
      this.#durum = durum;
      if (!ilk) this.#kayit(`durum: ${durum}`);
      if (!TUTAN_DURUMLAR.includes(durum) && durum !== "cevrimdisi") {
        // Seen to: what it held is printed now, in the order it came.
        const tutulanlar = this.#tutulanlar;
        this.#tutulanlar = [];
        tutulanlar.forEach((bayt) => this.#bas(bayt));
      }
      this.#siradaki();
    }
    yerineYaz(this.durumDosyasi, durum + "\n");
  }

  async #dinle() {
    if (this.#sunucu) return;
    // Connections arrive paused: nothing is read before the state says so.
    const sunucu = net.createServer({ pauseOnConnect: true }, (soket) => this.#baglanti(soket));
    await new Promise((coz, reddet) => {
      sunucu.once("error", reddet);
      sunucu.listen(this.#port, "127.0.0.1", () => {
        sunucu.off("error", reddet);
        coz();
      });
    });
    this.#port = sunucu.address().port;
    this.#sunucu = sunucu;
  }

  /** Stops listening at once; resolves when the last connection has ended. */
  #dinlemeyiBirak() {
    const sunucu = this.#sunucu;
    this.#sunucu = null;
    return sunucu ? new Promise((c) => sunucu.close(c)) : Promise.resolve();
  }

  #baglanti(soket) {
    soket.on("error", () => {});
    this.#bekleyenler.push(soket);
    soket.once("close", () => {
      this.#bekleyenler = this.#bekleyenler.filter((s) => s !== soket);
    });
    this.#siradaki();
  }

  /** Reads the next waiting connection, unless one is being read or the buffer is full. */
  #siradaki() {
    if (this.#aktif || this.#durum === "dolu" || this.#durum === "cevrimdisi") return;
    const soket = this.#bekleyenler.shift();
    if (!soket) return;
    this.#aktif = soket;
    soket.once("close", () => {
      this.#aktif = null;
      this.#siradaki();
    });
    this.#oku(soket);
  }

  #oku(soket) {
    let bayt = Buffer.alloc(0);
    let taranan = 0;
    const komutYerleri = []; // [start, end) of each status command, left out of the job
    soket.on("data", (p) => {
      bayt = Buffer.concat([bayt, p]);
      if (this.#durum === "satir-modu") return; // it knows no commands: all is text to print
      const { bulunan, devam } = komutlariBul(bayt, taranan);
      taranan = devam;
      for (const { komut, yer } of bulunan) {
        komutYerleri.push([yer, yer + komut.length]);
        if (this.#durum !== "sessiz") soket.write(durumCevabi(komut, this.#durum, this.#tutulanFormatlar()));
      }
    });
    soket.on("close", () => {
      const parcalar = [];
      let bas = 0;
      for (const [b, s] of komutYerleri) {
        parcalar.push(bayt.subarray(bas, b));
        bas = s;
      }
      parcalar.push(bayt.subarray(bas));
      const is = Buffer.concat(parcalar);
      if (is.length === 0) {
        return; // CUPS' socket backend probes with an empty connection; or status commands alone
      }
      if (TUTAN_DURUMLAR.includes(this.#durum)) {
        this.#tutulanlar.push(is);
        this.#kayit(`${is.length} bayt alindi, basilmadi (${this.#durum})`);
        return;
      }
      this.#bas(is);
    });
    soket.resume();
  }

  /** Formats held in the buffer: each ^XZ ends one, a job without one is one. */
  #tutulanFormatlar() {
    return this.#tutulanlar.reduce((n, b) => n + Math.max(1, b.toString("latin1").split(/\^XZ/i).length - 1), 0);
  }

  #bas(bayt) {
    const no = ++this.#sayac;
    yerineYaz(path.join(this.#klasor, `is-${no}.zpl`), bayt);
    this.#sira = this.#sira.then(() => onizlemeYaz(this.#klasor, no, bayt, this.#onizleme, this.#kayit));
  }
}

async function onizlemeYaz(klasor, no, bayt, secenekler, kayit) {
  const zpl = new TextDecoder("utf-8").decode(bayt);
  const olcu = etiketOlcusu(zpl, secenekler);
  const ozet = `is-${no}.zpl (${bayt.length} bayt, ${olcu.en} x ${olcu.boy} mm)`;
  try {
    const resimler = await onizlemeler(zpl, olcu);
    const adlar = resimler.map((_, k) => (resimler.length === 1 ? `is-${no}.png` : `is-${no}-${k + 1}.png`));
    resimler.forEach((png, k) => yerineYaz(path.join(klasor, adlar[k]), png));
    kayit(`${ozet} -> ${adlar.join(", ") || "etiket yok"}`);
  } catch (hata) {
    kayit(`${ozet} -> onizleme cizilemedi: ${hata?.message ?? hata}`);
  }
}

function sayi(ad, deger) {
  if (deger === undefined) {
    return undefined;
  }
  const n = Number(deger);
  if (!(n > 0)) {
    throw new Error(`--${ad} must be a positive number, not ${deger}`);
  }
  return n;
}

const KULLANIM = `usage: sanal-yazici.mjs FOLDER [PORT] [--durum STATE]
                        [--en MM] [--boy MM] [--dpmm N]

Listens on 127.0.0.1:PORT (9100) like a network Zebra printer and keeps each
job in FOLDER as is-<n>.zpl with PNG previews (is-<n>.png).

  --durum hazir       ready: takes every job (the default)
  --durum cevrimdisi  offline: refuses connections
  --durum dolu        buffer full: accepts a connection but reads nothing,
                      so the sender waits; back to hazir, held jobs are read
  --durum kagit-bitti|kapak-acik|serit-bitti|duraklatildi
                      takes jobs and prints nothing until back to hazir;
                      ~HQES/~HS say why
  --durum sessiz      never answers ~HQES/~HS (prints jobs)
  --durum satir-modu  another language: prints all it gets, commands included

It serves one connection at a time and answers ~HQES and ~HS from its state.
  --en/--boy MM       label size (else the job's ^PW/^LL), --dpmm dots per mm (8)

While it runs, write a state into FOLDER/${DURUM_DOSYASI} to switch:
  echo cevrimdisi > FOLDER/${DURUM_DOSYASI}`;

async function main() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: { en: { type: "string" }, boy: { type: "string" }, dpmm: { type: "string" },
               durum: { type: "string" }, help: { type: "boolean", short: "h" } },
  });
  if (values.help) {
    console.log(KULLANIM);
    return;
  }
  if (positionals.length < 1 || positionals.length > 2) {
    console.error(KULLANIM);
    process.exit(2);
  }
  const [klasor, port = "9100"] = positionals;
  const yazici = await sanalYazici({
    klasor: path.resolve(klasor),
    port: Number(port),
    durum: values.durum ?? "hazir",
    en: sayi("en", values.en),
    boy: sayi("boy", values.boy),
    dpmm: sayi("dpmm", values.dpmm) ?? VARSAYILAN_DPMM,
  });
  console.log(`sanal yazici 127.0.0.1:${yazici.port}, durum ${yazici.durum} ` +
              `(degistirmek icin: echo cevrimdisi > ${yazici.durumDosyasi}), isler: ${path.resolve(klasor)}`);
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((hata) => {
    console.error(`sanal-yazici: ${hata.message}`);
    process.exit(1);
  });
}
