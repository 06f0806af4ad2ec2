// The example page's own wiring: every call to the agent goes through
// ajan-istemcisi.js, as it would in the real web application.
import {
  saglik, yazdir, testEtiketi, yazicilar, yazici, isDurumu, isiIzle, isiIptalEt, izinDurumu,
  izinIste, izinOlaylari, AjanHatasi, DURUM_METINLERI, YAZICI_DURUM_METINLERI, NEDEN_METINLERI,
  IZIN_METINLERI, YAZICIDAN_DURUM_METINLERI, SORULMADI_METINLERI,
} from "./ajan-istemcisi.js";

const $ = (id) => document.getElementById(id);

function goster(kutu, tur, metin) {
  kutu.dataset.tur = tur;
  kutu.textContent = metin;
}

function hataGoster(kutu, hata) {
  if (hata?.izin) kutu.dataset.izin = hata.izin;
  else delete kutu.dataset.izin;
  if (hata instanceof AjanHatasi && hata.tur === "izin-yok" && kutu !== $("sonuc")) {
    // The permission box above says what to do.
    goster(kutu, hata.tur, `${hata.tur}: yerel ağ erişimi izni yok (yukarıya bakın)`);
  } else if (hata instanceof AjanHatasi) {
    goster(kutu, hata.tur, `${hata.tur}: ${hata.message}`);
  } else {
    goster(kutu, "beklenmeyen", String(hata));
  }
}

const nedenler = (liste) => (liste.length ? ` (${liste.map((n) => NEDEN_METINLERI[n] ?? n).join(", ")})` : "");

let ajanOkundu = false;

async function ajaniOku(oku = saglik) {
  try {
    const s = await oku();
    ajanOkundu = true;
    goster($("ajan"), "ok",
      `Ajan ${s.surum} çalışıyor (${s.yontem}), ${s.calisma_dk} dakikadır.\n` +
      `Yazıcılar: ${s.yazicilar.join(", ") || "yok"}; seçilen: ${s.varsayilan || "yok"}`);
    const secim = $("yazici");
    secim.replaceChildren(new Option("ajan seçsin", ""));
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

// The job the page follows, while it may still be cancelled; and which
// print the result box belongs to: a print started meanwhile takes it over,
// and the one before stops writing there.
let izlenenIs = null;
let sonYazdirma = 0;

function iptalDugmesi(no, durum) {
  izlenenIs = durum === "bekletiliyor" || durum === "kuyrukta" || durum === "hata" ? no : null;
  $("iptal").hidden = izlenenIs === null;
}

async function yazdirVeGoster(is) {
  const bu = ++sonYazdirma;
  const guncel = () => bu === sonYazdirma;
  const kutu = $("sonuc");
  delete kutu.dataset.tur;
  delete kutu.dataset.isDurumu;
  iptalDugmesi(null);
  kutu.textContent = "Yazdırılıyor…";
  try {
    const c = await is();
    if (!guncel()) return;
    const alindi = `Etiket ${c.yazici} yazıcısının kuyruğuna alındı: ${c.bayt} bayt, iş ${c.is}.`;
    kutu.textContent = alindi;
    // The page follows the job until it is sent, fails or is cancelled
    // (or 30 s pass); data-tur is set once it knows how it ended. A held
    // job can be cancelled meanwhile, and after.
    const goster = (d) => {
      kutu.dataset.isDurumu = d.durum;
      kutu.textContent = `${alindi}\nDurum: ${DURUM_METINLERI[d.durum] ?? d.durum}${nedenler(d.nedenler)}` +
        (d.yazicidan ? `\nYazıcı diyor: ${yazicidanMetni(d.yazicidan)}` : "");
    };
    let son = await isiIzle(c.is, {
      gelince: (d) => {
        if (!guncel()) return;
        goster(d);
        iptalDugmesi(c.is, d.durum);
      },
    });
    if (!guncel()) return;
    // Sent, as far as the spooler knows; only the label printer can say
    // whether it printed (out of labels, head open, paused: "hata").
    if (son.durum === "gonderildi" && $("isteSor").checked) {
      son = await isDurumu(c.is, { yaziciyaSor: true });
      if (!guncel()) return;
      goster(son);
    }
    if (!SONUC_TURU[son.durum]) {
      kutu.textContent += "\n30 saniyedir bitmedi; yazıcıya bakın.";
    }
    kutu.dataset.tur = SONUC_TURU[son.durum] ?? "bekliyor";
  } catch (hata) {
    if (guncel()) hataGoster(kutu, hata);
  }
  if (!ajanOkundu) ajaniOku();
  yazicilariOku();
}

// The permission box: the state, what to do, and while the browser asks,
// "izin bekleniyor". The agent is read once the permission is there.
function izniGoster({ durum, bekleniyor, mesaj }) {
  const kutu = $("izin");
  kutu.hidden = durum === null;
  kutu.dataset.durum = bekleniyor ? "bekleniyor" : durum ?? "";
  const sorulacak = durum === "prompt" && !bekleniyor;
  kutu.textContent = mesaj + (sorulacak ? " Yazdırmadan önce bağlanmak için: \"Ajana bağlan\"." : "");
  $("baglan").hidden = !sorulacak;
  if (durum === "granted" && !ajanOkundu) {
    ajaniOku();
    yazicilariOku();
  }
}
izinOlaylari.addEventListener("izin", (o) => izniGoster(o.detail));

$("baglan").addEventListener("click", () => {
  ajaniOku(izinIste);
  yazicilariOku();
});
$("yazdir").addEventListener("click", () =>
  yazdirVeGoster(() => yazdir($("zpl").value, { yazici: $("yazici").value })));
$("test").addEventListener("click", () =>
  yazdirVeGoster(() => testEtiketi({ en: Number($("en").value), boy: Number($("boy").value),
                                     yazici: $("yazici").value })));
$("yenile").addEventListener("click", yazicilariOku);
$("iptal").addEventListener("click", async () => {
  const kutu = $("sonuc");
  const no = izlenenIs;
  if (no === null) return;
  try {
    const d = await isiIptalEt(no);
    kutu.dataset.isDurumu = d.durum;
    kutu.textContent += `\nİş ${no}: ${DURUM_METINLERI[d.durum] ?? d.durum}`;
    kutu.dataset.tur = SONUC_TURU[d.durum] ?? "bekliyor";
  } catch (hata) {
    hataGoster(kutu, hata);
  }
  iptalDugmesi(null);
  yazicilariOku();
});

$("sor").addEventListener("click", yaziciyaSor);

// Until the browser may be asked, the page leaves the agent alone: the
// question comes with the user's first click.
const izin = await izinDurumu();
izniGoster({ durum: izin, bekleniyor: false, mesaj: IZIN_METINLERI[izin] ?? "" });
if (izin === "prompt") {
  goster($("ajan"), "izin-yok", "Ajan, izin verilince okunacak.");
  $("yazicilar").textContent = "Yazıcılar, izin verilince okunacak.";
} else if (!ajanOkundu) {
  ajaniOku();
  yazicilariOku();
}
