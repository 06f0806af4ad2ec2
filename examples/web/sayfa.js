// The example page's own wiring: every call to the agent goes through
// ajan-istemcisi.js, as it would in the real web application.
import {
  saglik, yazdir, testEtiketi, yazicilar, yazici, isDurumu, isiIzle, AjanHatasi,
  DURUM_METINLERI, YAZICI_DURUM_METINLERI, NEDEN_METINLERI, YAZICIDAN_DURUM_METINLERI,
  SORULMADI_METINLERI,
} from "./ajan-istemcisi.js";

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

const nedenler = (liste) => (liste.length ? ` (${liste.map((n) => NEDEN_METINLERI[n] ?? n).join(", ")})` : "");

async function ajaniOku() {
  try {
    const s = await saglik();
    goster($("ajan"), "ok",
      `Ajan ${s.surum} çalışıyor (${s.yontem}), ${s.calisma_dk} dakikadır.\n` +
      `Yazıcılar: ${s.yazicilar.join(", ") || "yok"}; seçilen: ${s.varsayilan || "yok"}`);
    const secim = $("yazici");
    for (const ad of s.yazicilar) {
      secim.add(new Option(ad, ad));
    }
  } catch (hata) {
    hataGoster($("ajan"), hata);
  }
}

/** The printers with their state, one line each. */
let secilenYazici = "";

async function yazicilariOku() {
  const kutu = $("yazicilar");
  try {
    const { yazicilar: liste } = await yazicilar();
    secilenYazici = liste.find((y) => y.secilen)?.ad ?? "";
    const satirlar = liste.map((y) => {
      const li = document.createElement("li");
      li.dataset.yazici = y.ad;
      li.dataset.durum = y.durum;
      li.textContent = `${y.ad}: ${YAZICI_DURUM_METINLERI[y.durum] ?? y.durum}${nedenler(y.nedenler)}` +
        (y.isler ? `, kuyrukta ${y.isler} iş` : "") + (y.secilen ? " — seçilen" : "");
      return li;
    });
    kutu.replaceChildren(...satirlar);
    kutu.dataset.tur = "ok";
    if (!satirlar.length) kutu.textContent = "Yazıcı yok.";
  } catch (hata) {
    hataGoster(kutu, hata);
  }
}

/** The label printer's own word, in a person's words. */
function yazicidanMetni(s) {
  if (!s.soruldu) {
    return `sorulmadı: ${SORULMADI_METINLERI[s.neden_sorulmadi] ?? s.neden_sorulmadi}`;
  }
  return `${YAZICIDAN_DURUM_METINLERI[s.durum] ?? s.durum}${nedenler(s.nedenler)}` +
    (s.bekleyen_etiket ? `, basılmamış ${s.bekleyen_etiket} etiket` : "");
}

/** Asks the chosen printer itself (the list's chosen one when "ajan seçsin"). */
async function yaziciyaSor() {
  const kutu = $("yazicidan");
  const ad = $("yazici").value || secilenYazici;
  delete kutu.dataset.tur;
  kutu.textContent = `${ad || "Yazıcı"} soruluyor…`;
  try {
    const y = await yazici(ad);
    kutu.dataset.durum = y.yazicidan.durum;
    kutu.textContent = `${y.ad} diyor: ${yazicidanMetni(y.yazicidan)}`;
    kutu.dataset.tur = "ok";
  } catch (hata) {
    hataGoster(kutu, hata);
  }
}

const SONUC_TURU = { gonderildi: "ok", hata: "is-hatasi", iptal: "is-hatasi" };

async function yazdirVeGoster(is) {
  const kutu = $("sonuc");
  delete kutu.dataset.tur;
  delete kutu.dataset.isDurumu;
  kutu.textContent = "Yazdırılıyor…";
  try {
    const c = await is();
    const alindi = `Etiket ${c.yazici} yazıcısının kuyruğuna alındı: ${c.bayt} bayt, iş ${c.is}.`;
    kutu.textContent = alindi;
    // The page follows the job until it is sent, fails or is cancelled
    // (or 30 s pass); data-tur is set once it knows how it ended.
    const goster = (d) => {
      kutu.dataset.isDurumu = d.durum;
      kutu.textContent = `${alindi}\nDurum: ${DURUM_METINLERI[d.durum] ?? d.durum}${nedenler(d.nedenler)}` +
        (d.yazicidan ? `\nYazıcı diyor: ${yazicidanMetni(d.yazicidan)}` : "");
    };
    let son = await isiIzle(c.is, { gelince: goster });
    // Sent, as far as the spooler knows; only the label printer can say
    // whether it printed (out of labels, head open, paused: "hata").
    if (son.durum === "gonderildi" && $("isteSor").checked) {
      son = await isDurumu(c.is, { yaziciyaSor: true });
      goster(son);
    }
    if (!SONUC_TURU[son.durum]) {
      kutu.textContent += "\n30 saniyedir bitmedi; yazıcıya bakın.";
    }
    kutu.dataset.tur = SONUC_TURU[son.durum] ?? "bekliyor";
  } catch (hata) {
    hataGoster(kutu, hata);
  }
  yazicilariOku();
}

$("yazdir").addEventListener("click", () =>
  yazdirVeGoster(() => yazdir($("zpl").value, { yazici: $("yazici").value })));
$("test").addEventListener("click", () =>
  yazdirVeGoster(() => testEtiketi({ en: Number($("en").value), boy: Number($("boy").value),
                                     yazici: $("yazici").value })));
$("yenile").addEventListener("click", yazicilariOku);
$("sor").addEventListener("click", yaziciyaSor);

ajaniOku();
yazicilariOku();
