// What a label looks like: its size, read from the job the way a printer
// would, and PNG previews drawn by a WebAssembly ZPL renderer.
import { ready } from "zpl-renderer-js";

// A Zebra printer with no ^PW/^LL in the job prints on the media it has;
// 4 x 6 inches is the most common shipping label.
export const VARSAYILAN_EN_MM = 101.6;
export const VARSAYILAN_BOY_MM = 152.4;
export const VARSAYILAN_DPMM = 8; // 203 dpi, the desktop Zebras' resolution

/**
 * The label size in millimetres: what the command line says, else the job's
 * own ^PW (print width) and ^LL (label length) in dots, else the defaults.
 * A printer keeps the last value it was given, so the last one in the job wins.
 */
export function etiketOlcusu(zpl, { en, boy, dpmm = VARSAYILAN_DPMM } = {}) {
  const son = (komut) => {
    let deger;
    for (const m of zpl.matchAll(new RegExp(`\\^${komut}\\s*(\\d+)`, "gi"))) {
      deger = Number(m[1]);
    }
    return deger > 0 ? deger / dpmm : undefined;
  };
  return {
    en: en ?? son("PW") ?? VARSAYILAN_EN_MM,
    boy: boy ?? son("LL") ?? VARSAYILAN_BOY_MM,
    dpmm,
  };
}

/** One PNG per label (^XA ... ^XZ) of the job, as Buffers. */
export async function onizlemeler(zpl, olcu) {
  const { api } = await ready;
  const resimler = await api.zplToBase64MultipleAsync(zpl, olcu.en, olcu.boy, olcu.dpmm);
  return resimler.map((b64) => Buffer.from(b64, "base64"));
}
