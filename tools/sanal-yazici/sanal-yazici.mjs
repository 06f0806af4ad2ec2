#!/usr/bin/env node
// A virtual network label printer for development machines. It listens on
// 127.0.0.1:9100, the raw port of a network Zebra printer, so a CUPS raw
// queue (socket://127.0.0.1:9100) or any program can print to it. Each
// connection's bytes are one job, kept unchanged as is-<n>.zpl, with a PNG
// preview of each label beside it (is-<n>.png, or is-<n>-<k>.png when a job
// holds several labels).
//
//   node sanal-yazici.mjs FOLDER [PORT] [--en MM] [--boy MM] [--dpmm N]
//
// Without --en/--boy the label size comes from the job's ^PW and ^LL.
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

/**
 * Starts the printer; resolves to the listening net.Server once it listens.
 * `kayit` gets one line per job (and per failed preview).
 */
export function sanalYazici({ klasor, port = 9100, en, boy, dpmm = VARSAYILAN_DPMM,
                              kayit = console.log } = {}) {
  fs.mkdirSync(klasor, { recursive: true });
  const mevcut = fs.readdirSync(klasor).map((a) => IS_DESENI.exec(a)).filter(Boolean)
    .map((m) => Number(m[1]));
  let sayac = Math.max(0, ...mevcut);
  // Previews are drawn one after another: the renderer is single-threaded and
  // the log then lists jobs in the order they arrived.
  let sira = Promise.resolve();

  const sunucu = net.createServer((soket) => {
    const parcalar = [];
    soket.on("data", (p) => parcalar.push(p));
    soket.on("error", () => {});
    soket.on("close", () => {
      if (parcalar.length === 0) {
        return; // CUPS' socket backend probes the printer with an empty connection
      }
      const no = ++sayac;
      const bayt = Buffer.concat(parcalar);
      yerineYaz(path.join(klasor, `is-${no}.zpl`), bayt);
      sira = sira.then(() => onizlemeYaz(klasor, no, bayt, { en, boy, dpmm }, kayit));
    });
  });
  return new Promise((coz, reddet) => {
    sunucu.once("error", reddet);
    sunucu.listen(port, "127.0.0.1", () => coz(sunucu));
  });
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

async function main() {
  const { values, positionals } = parseArgs({
    allowPositionals: true,
    options: { en: { type: "string" }, boy: { type: "string" }, dpmm: { type: "string" } },
  });
  if (positionals.length < 1 || positionals.length > 2) {
    console.error("usage: sanal-yazici.mjs FOLDER [PORT] [--en MM] [--boy MM] [--dpmm N]");
    process.exit(2);
  }
  const [klasor, port = "9100"] = positionals;
  const sunucu = await sanalYazici({
    klasor: path.resolve(klasor),
    port: Number(port),
    en: sayi("en", values.en),
    boy: sayi("boy", values.boy),
    dpmm: sayi("dpmm", values.dpmm) ?? VARSAYILAN_DPMM,
  });
  console.log(`sanal yazici 127.0.0.1:${sunucu.address().port} dinliyor, isler: ${path.resolve(klasor)}`);
}

if (process.argv[1] && fs.realpathSync(process.argv[1]) === fileURLToPath(import.meta.url)) {
  main().catch((hata) => {
    console.error(`sanal-yazici: ${hata.message}`);
    process.exit(1);
  });
}
