// The printers ("/yazicilar", "/yazicilar/<ad>"): each with its state, and
// what a printer itself says ("yazicidan").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ajan_isleyiciler.h"
#include "ajan_ortak.h"
#include "is_durumu.h"
#include "yazici_windows.h"

// ---- Printers ---------------------------------------------------------------

void yazicidanYaz(JsonYazici& j, const YaziciSozu& soz) {
  j.nesne("yazicidan", [&](JsonYazici& y) {
    if (soz.bekleyenEtiket) y.sayi("bekleyen_etiket", *soz.bekleyenEtiket);
    y.metin("durum", soz.durum);
    if (!soz.nedenSorulmadi.empty()) y.metin("neden_sorulmadi", soz.nedenSorulmadi);
    y.liste("nedenler", soz.nedenler).mantiksal("soruldu", soz.soruldu);
  });
}

/// What printer `ad` says, or why it was not asked.
YaziciSozu yaziciSozu(const std::string& ad, const spooler::Tablo& s, YaziciSorgulari& sorgular) {
  SorguHedefi h = sorguHedefi(ad, s);
  if (!h.adres) return sorulmadi(h.neden);
  return sorgular.sor(ad, *h.adres);
}

namespace {

/// A printer's entry of "/yazicilar"; `secilen`: it is the one a print
/// without a printer goes to.
void yaziciGirdisi(JsonYazici& j, const YaziciBilgisi& y, bool secilen) {
  j.metin("ad", y.ad)
      .metin("durum", yaziciDurumu(y.bayraklar, y.nitelikler, y.isSayisi))
      .sayi("isler", static_cast<std::int64_t>(y.isSayisi))
      .liste("nedenler", nedenler(0, y.bayraklar, y.nitelikler))
      .mantiksal("secilen", secilen);
}

void yaziciCevabi(const spooler::Tablo& s, YaziciSorgulari& sorgular, http::Cevap& c,
                  const http::Istek& i) {
  const std::string_view ad = std::string_view(i.yol).substr(yazicilarOnEki.size());
  std::vector<YaziciBilgisi> liste = yaziciBilgileri(s);
  std::vector<std::string> adlar;
  adlar.reserve(liste.size());
  const YaziciBilgisi* bulunan = nullptr;
  for (auto& y : liste) {
    adlar.push_back(y.ad);
    if (!bulunan && y.ad == ad) bulunan = &y;
  }
  // Only a printer the spooler lists: a page never names an address.
  if (ad.empty() || !bulunan) {
    hataCevabi(c, 404, "yazici bulunamadi");
    return;
  }
  const bool secilen = yaziciSec(adlar, s) == ad;
  const YaziciSozu soz = yaziciSozu(bulunan->ad, s, sorgular);
  jsonCevap(c, 200, [&](JsonYazici& j) {
    yaziciGirdisi(j, *bulunan, secilen);
    yazicidanYaz(j, soz);
  });
}

void yazicilarCevabi(const spooler::Tablo& s, http::Cevap& c) {
  std::vector<YaziciBilgisi> liste = yaziciBilgileri(s);
  std::vector<std::string> adlar;
  adlar.reserve(liste.size());
  for (auto& y : liste) adlar.push_back(y.ad);
  const std::string secilen = yaziciSec(adlar, s);
  bool secildi = false;
  jsonCevap(c, 200, [&](JsonYazici& j) {
    j.nesneListesi("yazicilar", liste, [&](JsonYazici& g, const YaziciBilgisi& y) {
      // Of two printers with the chosen name, the first is the one marked.
      const bool bu = !secildi && y.ad == secilen;
      secildi = secildi || bu;
      yaziciGirdisi(g, y, bu);
    });
  });
}

}  // namespace

http::Rota yazicilarRotasi(const spooler::Tablo& s) {
  const spooler::Tablo* tablo = &s;
  return http::Rota{yazdirOnKontrol, 0,
                    [tablo](http::Cevap& c, const http::Istek&) { yazicilarCevabi(*tablo, c); }};
}

http::Rota yaziciRotasi(const spooler::Tablo& s, YaziciSorgulari& sorgular) {
  const spooler::Tablo* tablo = &s;
  YaziciSorgulari* q = &sorgular;
  return http::Rota{yazdirOnKontrol, 0, [tablo, q](http::Cevap& c, const http::Istek& i) {
                      yaziciCevabi(*tablo, *q, c, i);
                    }};
}
