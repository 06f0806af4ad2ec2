#!/usr/bin/env node
// A virtual network label printer for development machines. It listens on
// 127.0.0.1:9100, the raw port of a network Zebra printer, so a CUPS raw
// queue (socket://127.0.0.1:9100) or any program can print to it. Each
// connection's bytes are one job, kept unchanged as is-<n>.zpl, with a PNG
// preview of each label beside it (is-<n>.png, or is-<n>-<k>.png when a job
// holds several labels).
//
//   node sanal-yazici.mjs FOLDER [PORT] [--durum hazir|cevrimdisi|dolu]
//                         [--en MM] [--boy MM] [--dpmm N]
//
// Without --en/--boy the label size comes from the job's ^PW and ^LL.
//
// The printer's state, for trying what a page shows when a printer fails:
//   hazir       ready: takes and keeps every job (the default)
//   cevrimdisi  offline: refuses connections, as a switched-off printer does
//   dolu        buffer full: accepts a connection but reads nothing from it,
//               so the sender waits; back to hazir, the held jobs are read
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
export const DURUMLAR = ["hazir", "cevrimdisi", "dolu"];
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
  #bekleyenler = new Set(); // connections held unread while the buffer is "full"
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
  /** How many connections it holds unread (state "dolu"). */
  get bekleyenSayisi() { return this.#bekleyenler.size; }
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
    this.#bekleyenler.clear();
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
        this.#bekleyenler.clear();
        // New connections are refused at once; jobs being read finish.
        this.#dinlemeyiBirak();
      } else {
        await this.#dinle();
        if (durum === "hazir") {
          const bekleyenler = [...this.#bekleyenler];
          this.#bekleyenler.clear();
          bekleyenler.forEach((s) => this.#oku(s));
        }
      }
      const ilk = this.#durum === "";
      this.#durum = durum;
      if (!ilk) this.#kayit(`durum: ${durum}`);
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
    if (this.#durum === "dolu") {
      this.#bekleyenler.add(soket);
      soket.once("close", () => this.#bekleyenler.delete(soket));
      return;
    }
    this.#oku(soket);
  }

  #oku(soket) {
    const parcalar = [];
    soket.on("data", (p) => parcalar.push(p));
    soket.on("close", () => {
      if (parcalar.length === 0) {
        return; // CUPS' socket backend probes the printer with an empty connection
      }
      const no = ++this.#sayac;
      const bayt = Buffer.concat(parcalar);
      yerineYaz(path.join(this.#klasor, `is-${no}.zpl`), bayt);
      this.#sira = this.#sira.then(() => onizlemeYaz(this.#klasor, no, bayt, this.#onizleme, this.#kayit));
    });
    soket.resume();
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

const KULLANIM = `usage: sanal-yazici.mjs FOLDER [PORT] [--durum hazir|cevrimdisi|dolu]
                        [--en MM] [--boy MM] [--dpmm N]

Listens on 127.0.0.1:PORT (9100) like a network Zebra printer and keeps each
job in FOLDER as is-<n>.zpl with PNG previews (is-<n>.png).

  --durum hazir       ready: takes every job (the default)
  --durum cevrimdisi  offline: refuses connections
  --durum dolu        buffer full: accepts a connection but reads nothing,
                      so the sender waits; back to hazir, held jobs are read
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
