#include "http_mesaj.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include <ostream>

#include <boost/beast/http/status.hpp>

#include "metin.h"

namespace http {

namespace {

const std::string* ilkDeger(const std::vector<std::pair<std::string, std::string>>& basliklar,
                            std::string_view ad) {
  for (const auto& [a, d] : basliklar)
    if (harfDuyarsizEsit(a, ad)) return &d;
  return nullptr;
}

/// Beast's reason phrases, an unknown status its placeholder: the bytes
/// of every reply stay as they were when Beast wrote them.
std::string_view nedenMetni(unsigned durum) {
  return boost::beast::http::obsolete_reason(static_cast<boost::beast::http::status>(durum));
}

void alanYaz(std::string& s, std::string_view ad, std::string_view deger) {
  // A field the size of Beast's limits is refused, as its serializer did.
  if (ad.size() + 2 > UINT16_MAX) throw std::length_error("field name too large");
  if (deger.size() + 2 > UINT16_MAX) throw std::length_error("field value too large");
  s += ad;
  s += ": ";
  s += ascii::kirp(deger);
  s += "\r\n";
}

}  // namespace

bool harfDuyarsizEsit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names mostly come as written elsewhere: bytes that are equal need no folding.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ascii::kucuk(a[i]) != ascii::kucuk(b[i])) return false;
  return true;
}

const std::string* Istek::baslik(std::string_view ad) const { return ilkDeger(basliklar, ad); }

std::string_view Istek::govdeOku(std::size_t sinir) const {
  return std::string_view(govde).substr(0, sinir);
}

void Cevap::baslikKoy(std::string_view ad, std::string_view deger) {
  auto ilk = std::find_if(basliklar.begin(), basliklar.end(),
                          [&](const auto& b) { return harfDuyarsizEsit(b.first, ad); });
  if (ilk == basliklar.end()) {
    if (yedek_.empty()) {
      basliklar.emplace_back(std::string(ad), std::string(deger));
    } else {
      auto& b = basliklar.emplace_back(std::move(yedek_.back()));
      yedek_.pop_back();
      b.first.assign(ad);
      b.second.assign(deger);
    }
    return;
  }
  ilk->second.assign(deger);
  basliklar.erase(std::remove_if(std::next(ilk), basliklar.end(),
                                 [&](const auto& b) { return harfDuyarsizEsit(b.first, ad); }),
                  basliklar.end());
}

const std::string* Cevap::baslik(std::string_view ad) const { return ilkDeger(basliklar, ad); }

void Cevap::sifirla() {
  // Bounded: a reply whose fields were added other than by baslikKoy would
  // otherwise pile texts up here on a long kept-alive connection.
  constexpr std::size_t enFazlaYedek = 16;
  durum = 200;
  for (auto& b : basliklar)
    if (yedek_.size() < enFazlaYedek) yedek_.push_back(std::move(b));
  basliklar.clear();
  govde.clear();
}

void cevapBaytlari(const Cevap& c, Cerceve cerceve, std::string& s) {
  const unsigned durum = c.durum >= 100 && c.durum <= 999 ? c.durum : 500;
  const unsigned surum = cerceve.surum >= 11 ? 11 : 10;
  s += surum == 11 ? "HTTP/1.1 " : "HTTP/1.0 ";
  // Always three digits: written as such, no number formatting needed.
  s += static_cast<char>('0' + durum / 100);
  s += static_cast<char>('0' + durum / 10 % 10);
  s += static_cast<char>('0' + durum % 10);
  s += ' ';
  s += nedenMetni(durum);
  s += "\r\n";
  for (const auto& [ad, deger] : c.basliklar) {
    // Framing is the server's: the handler's idea of it would desync the stream.
    if (harfDuyarsizEsit(ad, "Content-Length") || harfDuyarsizEsit(ad, "Transfer-Encoding") ||
        harfDuyarsizEsit(ad, "Connection"))
      continue;
    alanYaz(s, ad, deger);
  }
  if (surum >= 11 && !cerceve.surdur) alanYaz(s, "Connection", "close");
  if (surum < 11 && cerceve.surdur) alanYaz(s, "Connection", "keep-alive");
  // HTTP forbids a length on 1xx and 204; on a 304 it would have to be the 200 reply's.
  const bool govdesiz = durum < 200 || durum == 204 || durum == 304;
  if (!govdesiz) {
    s += "Content-Length: ";
    ondalik::ekle(s, c.govde.size());
    s += "\r\n";
  }
  s += "\r\n";
  if (!govdesiz && !cerceve.head) s += c.govde;
}

std::string hataBaytlari(unsigned durum, std::string_view metin) {
  Cevap c;
  c.durum = durum;
  c.basliklar.emplace_back("Content-Type", "text/plain; charset=utf-8");
  c.govde = std::string(metin);
  std::string s;
  cevapBaytlari(c, Cerceve{11, false, false}, s);
  return s;
}

std::string hataBaytlari(unsigned durum) {
  std::string metin;
  ondalik::ekle(metin, durum);
  metin += ' ';
  metin += nedenMetni(durum);
  return hataBaytlari(durum, metin);
}

}  // namespace http
