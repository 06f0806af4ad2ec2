// The example page's own wiring: every call to the agent goes through
// ajan-istemcisi.js, as it would in the real web application.
import { saglik, yazdir, testEtiketi, AjanHatasi } from "./ajan-istemcisi.js";

const $ = (id) => document.getElementById(id);

function goster(kutu, tur, metin) {
  kutu.dataset.tur = tur;
  kutu.textContent = metin;
}

function hataGoster(kutu, hata) {
  if (hata instanceof AjanHatasi) {
    goster(kutu, hata.tur, `${hata.tur}: ${hata.message}`);
  } else {
    goster(kutu, "beklenmeyen", String(hata));
  }
}

async function ajaniOku() {
  try {
    const s = await saglik();
    goster($("ajan"), "ok",
      `Ajan ${s.surum} calisiyor (${s.yontem}), ${s.calisma_dk} dakikadir.\n` +
      `Yazicilar: ${s.yazicilar.join(", ") || "yok"}; secilen: ${s.varsayilan || "yok"}`);
    const secim = $("yazici");
    for (const ad of s.yazicilar) {
      secim.add(new Option(ad, ad));
    }
  } catch (hata) {
    hataGoster($("ajan"), hata);
  }
}

async function yazdirVeGoster(is) {
  const kutu = $("sonuc");
  delete kutu.dataset.tur;
  kutu.textContent = "Yazdiriliyor...";
  try {
    const c = await is();
    goster(kutu, "ok", `${c.yazici} yazicisina ${c.bayt} bayt gonderildi.`);
  } catch (hata) {
    hataGoster(kutu, hata);
  }
}

$("yazdir").addEventListener("click", () =>
  yazdirVeGoster(() => yazdir($("zpl").value, { yazici: $("yazici").value })));
$("test").addEventListener("click", () =>
  yazdirVeGoster(() => testEtiketi({ en: Number($("en").value), boy: Number($("boy").value),
                                     yazici: $("yazici").value })));

ajaniOku();
