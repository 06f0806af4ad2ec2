#include "http_mesaj.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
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

/// Framing is the server's: the handler's idea of it would desync the stream.
bool cerceveAlani(std::string_view ad) {
  return harfDuyarsizEsit(ad, "Content-Length") || harfDuyarsizEsit(ad, "Transfer-Encoding") ||
         harfDuyarsizEsit(ad, "Connection");
}

/// Writes the bytes of a reply into room sized for them beforehand: one
/// allocation and one copy a piece, where appending piece by piece checks
/// the capacity and calls into the string for every piece, and may move the
/// whole reply each time it outgrows its room.
class Yazici {
 public:
  explicit Yazici(char* p) : p_(p) {}
  void yaz(std::string_view v) {
    std::memcpy(p_, v.data(), v.size());
    p_ += v.size();
  }
  void alan(std::string_view ad, std::string_view deger) {
    yaz(ad);
    yaz(": ");
    yaz(deger);
    yaz("\r\n");
  }

 private:
  char* p_;
};

}  // namespace

bool harfDuyarsizEsit(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Names mostly come as written elsewhere: bytes that are equal need no
  // folding, and are passed over eight at a time.
  std::size_t i = 0;
  for (std::uint64_t x, y; i + 8 <= a.size(); i += 8) {
    std::memcpy(&x, a.data() + i, 8);
    std::memcpy(&y, b.data() + i, 8);
    if (x != y) break;
  }
  for (; i < a.size(); ++i)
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
    if (yedekSirasi_ == yedek_.size()) {
      basliklar.emplace_back(std::string(ad), std::string(deger));
    } else {
      // The last reply's fields, taken in the order it set them.
      auto& b = basliklar.emplace_back(std::move(yedek_[yedekSirasi_++]));
      yaz::farkliysa(b.first, ad);
      yaz::farkliysa(b.second, deger);
    }
    return;
  }
  yaz::farkliysa(ilk->second, deger);
  basliklar.erase(std::remove_if(std::next(ilk), basliklar.end(),
                                 [&](const auto& b) { return harfDuyarsizEsit(b.first, ad); }),
                  basliklar.end());
}

const std::string* Cevap::baslik(std::string_view ad) const { return ilkDeger(basliklar, ad); }

void Cevap::sifirla() {
  // Bounded: a reply whose fields were added other than by baslikKoy would
  // otherwise keep ever more texts on a long kept-alive connection.
  constexpr std::size_t enFazlaYedek = 16;
  durum = 200;
  // This reply's fields become the spares, whole; the spares it left unused
  // go, and their vector holds the next reply's fields.
  std::swap(basliklar, yedek_);
  basliklar.clear();
  if (yedek_.size() > enFazlaYedek) yedek_.resize(enFazlaYedek);
  yedekSirasi_ = 0;
  govde.clear();
}

void cevapBaytlari(const Cevap& c, Cerceve cerceve, std::string& s) {
  const unsigned durum = c.durum >= 100 && c.durum <= 999 ? c.durum : 500;
  const unsigned surum = cerceve.surum >= 11 ? 11 : 10;
  const std::string_view neden = nedenMetni(durum);
  std::string_view baglanti;
  if (surum >= 11 && !cerceve.surdur) baglanti = "close";
  if (surum < 11 && cerceve.surdur) baglanti = "keep-alive";
  // HTTP forbids a length on 1xx and 204; on a 304 it would have to be the 200 reply's.
  const bool govdesiz = durum < 200 || durum == 204 || durum == 304;
  const bool govdeli = !govdesiz && !cerceve.head;
  std::array<char, 20> uzunluk;
  const std::string_view uzunlukMetni(
      uzunluk.data(),
      static_cast<std::size_t>(
          std::to_chars(uzunluk.data(), uzunluk.data() + uzunluk.size(), c.govde.size()).ptr -
          uzunluk.data()));

  // The size first, then the bytes.
  constexpr std::string_view durumSatiriBasi = "HTTP/1.1 200 ";
  std::size_t boy = durumSatiriBasi.size() + neden.size() + 2;
  for (const auto& [ad, deger] : c.basliklar) {
    if (cerceveAlani(ad)) continue;
    // A field the size of Beast's limits is refused, as its serializer did.
    if (ad.size() + 2 > UINT16_MAX) throw std::length_error("field name too large");
    if (deger.size() + 2 > UINT16_MAX) throw std::length_error("field value too large");
    boy += ad.size() + ascii::kirp(deger).size() + 4;
  }
  if (!baglanti.empty()) boy += std::string_view("Connection: \r\n").size() + baglanti.size();
  if (!govdesiz) boy += std::string_view("Content-Length: \r\n").size() + uzunlukMetni.size();
  boy += 2 + (govdeli ? c.govde.size() : 0);

  const std::size_t bas = s.size();
  s.resize(bas + boy);
  Yazici y(s.data() + bas);
  y.yaz(surum == 11 ? "HTTP/1.1 " : "HTTP/1.0 ");
  // Always three digits: written as such, no number formatting needed.
  const char rakamlar[] = {static_cast<char>('0' + durum / 100),
                           static_cast<char>('0' + durum / 10 % 10),
                           static_cast<char>('0' + durum % 10), ' '};
  y.yaz(std::string_view(rakamlar, sizeof rakamlar));
  y.yaz(neden);
  y.yaz("\r\n");
  for (const auto& [ad, deger] : c.basliklar)
    if (!cerceveAlani(ad)) y.alan(ad, ascii::kirp(deger));
  if (!baglanti.empty()) y.alan("Connection", baglanti);
  if (!govdesiz) y.alan("Content-Length", uzunlukMetni);
  y.yaz("\r\n");
  if (govdeli) y.yaz(c.govde);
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
