// The printers ("/yazicilar", "/yazicilar/<ad>"): each with its state, and
// what a printer itself says ("yazicidan").

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "ajan_isleyiciler.h"
#include "ajan_ortak.h"
#include "yazici_windows.h"

// ---- Printers ---------------------------------------------------------------

void yazicidanEkle(std::string& govde, const YaziciSozu& soz) {
  const bool satirSonu = !govde.empty() && govde.back() == '\n';
  if (satirSonu) govde.pop_back();
  govde.pop_back();  // '}'
  govde += ",\"yazicidan\":";
  govde += yazicidanJson(soz);
  govde += '}';
  if (satirSonu) govde += '\n';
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
JsonNesne yaziciGirdisi(const YaziciBilgisi& y, bool secilen) {
  return JsonNesne{
      {"ad", y.ad},
      {"durum", std::string(yaziciDurumu(y.bayraklar, y.nitelikler, y.isSayisi))},
      {"isler", static_cast<std::int64_t>(y.isSayisi)},
      {"nedenler", nedenler(0, y.bayraklar, y.nitelikler)},
      {"secilen", secilen},
  };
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
  c.durum = 200;
  c.govde.clear();
  jsonYaz(yaziciGirdisi(*bulunan, secilen), c.govde);
  yazicidanEkle(c.govde, soz);
  c.govde += '\n';
}

void yazicilarCevabi(const spooler::Tablo& s, http::Cevap& c) {
  std::vector<YaziciBilgisi> liste = yaziciBilgileri(s);
  std::vector<std::string> adlar;
  adlar.reserve(liste.size());
  for (auto& y : liste) adlar.push_back(y.ad);
  const std::string secilen = yaziciSec(adlar, s);
  // Written by hand: the reply's objects inside a list are the one place
  // the agent writes anything but a flat object.
  std::string govde = "{\"yazicilar\":[";
  bool secildi = false;
  for (std::size_t n = 0; n < liste.size(); ++n) {
    const YaziciBilgisi& y = liste[n];
    // Of two printers with the chosen name, the first is the one marked.
    const bool bu = !secildi && y.ad == secilen;
    secildi = secildi || bu;
    if (n) govde += ',';
    govde += jsonYaz(yaziciGirdisi(y, bu));
  }
  govde += "]}\n";
  c.durum = 200;
  c.govde = std::move(govde);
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

std::string yazicidanJson(const YaziciSozu& s) {
  JsonNesne n{
      {"durum", s.durum},
      {"nedenler", s.nedenler},
      {"soruldu", s.soruldu},
  };
  if (!s.nedenSorulmadi.empty()) n.koy("neden_sorulmadi", s.nedenSorulmadi);
  if (s.bekleyenEtiket) n.koy("bekleyen_etiket", *s.bekleyenEtiket);
  return jsonYaz(n);
}
