#include "json_yazici.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "metin.h"

namespace {

/// The bytes that stand for themselves in a JSON string literal, as a table:
/// a reply's strings are mostly such bytes, and one load per byte beats the
/// seven comparisons of the rule.
constexpr std::array<bool, 256> duzTablosu = [] {
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x80; ++b)
    t[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
  return t;
}();

bool duz(unsigned char b) { return duzTablosu[b]; }

/// All sixteen bytes from `p` stand for themselves. As signed bytes, those
/// of 0x80 and above are below 0x20 too.
bool blokDuz(const char* p) {
  const auto v = blok::oku<blok::Isaretli>(p);
  return blok::hicbiri((v < 0x20) | (v == '"') | (v == '\\') | (v == '<') | (v == '>') |
                       (v == '&'));
}

void metinEkle(std::string& d, std::string_view s) {
  d += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    // A run of bytes that need no escape goes in with one append.
    const std::size_t son = blok::duzSonu(s, i, blokDuz, duz);
    d.append(s.data() + i, son - i);
    i = son;
    if (i == s.size()) break;
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"':
          d += "\\\"";
          break;
        case '\\':
          d += "\\\\";
          break;
        case '\b':
          d += "\\b";
          break;
        case '\f':
          d += "\\f";
          break;
        case '\n':
          d += "\\n";
          break;
        case '\r':
          d += "\\r";
          break;
        case '\t':
          d += "\\t";
          break;
        default:
          // <, > and & are escaped so that a reply can never be read as
          // markup when a page puts it into HTML.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            d += "\\u00";
            onaltilik::ekle(d, b);
          } else {
            d += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const utf8::Karakter k = utf8::coz(s.substr(i));
    if (!k.gecerli) {
      // Each byte that starts no valid sequence stands for one replacement character.
      d += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source.
    if (k.kod == 0x2028 || k.kod == 0x2029) {
      d += k.kod == 0x2028 ? "\\u2028" : "\\u2029";
    } else {
      d.append(s.substr(i, k.boy));
    }
    i += k.boy;
  }
  d += '"';
}

void listeEkle(std::string& d, const std::vector<std::string>& liste) {
  d += '[';
  for (std::size_t k = 0; k < liste.size(); ++k) {
    if (k > 0) d += ',';
    metinEkle(d, liste[k]);
  }
  d += ']';
}

void degerEkle(std::string& d, const JsonDeger& deger) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          metinEkle(d, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          ondalik::ekle(d, v);
        } else if constexpr (std::is_same_v<T, bool>) {
          d += v ? "true" : "false";
        } else {
          listeEkle(d, v);
        }
      },
      deger);
}

/// `b` comes after `a` in byte order. Keys mostly differ in their first
/// byte, which settles it without a call to compare the rest.
bool artar(std::string_view a, std::string_view b) {
  if (!a.empty() && !b.empty() && a[0] != b[0])
    return static_cast<unsigned char>(a[0]) < static_cast<unsigned char>(b[0]);
  return a < b;
}

}  // namespace

JsonYazici::JsonYazici(std::string& hedef) : d_(hedef) { d_ += '{'; }

void JsonYazici::anahtarYaz(JsonAnahtari anahtar) {
  const std::string_view ad = anahtar.ad();
  if (!ilk_ && !artar(onceki_, ad))
    throw std::logic_error("JSON anahtari sirasiz: " + std::string(ad));
  onceki_ = ad;
  if (anahtar.duz()) {
    d_.append(anahtar.yazilis().substr(ilk_ ? 1 : 0));
  } else {
    if (!ilk_) d_ += ',';
    metinEkle(d_, ad);
    d_ += ':';
  }
  ilk_ = false;
}

void JsonYazici::metinYaz(std::string_view deger) { metinEkle(d_, deger); }
void JsonYazici::sayiYaz(std::int64_t deger) { ondalik::ekle(d_, deger); }
void JsonYazici::listeYaz(const std::vector<std::string>& deger) { listeEkle(d_, deger); }

JsonNesne::JsonNesne(std::initializer_list<Uye> uyeler) {
  uyeler_.reserve(uyeler.size());
  for (const Uye& u : uyeler) koy(u.first, u.second);
}

void JsonNesne::koy(std::string anahtar, JsonDeger deger) {
  auto yer = uyeler_.end();
  if (!uyeler_.empty() && !(uyeler_.back().first < anahtar)) {
    yer = std::lower_bound(uyeler_.begin(), uyeler_.end(), anahtar,
                           [](const Uye& u, const std::string& a) { return u.first < a; });
    if (yer != uyeler_.end() && yer->first == anahtar) return;
  }
  uyeler_.emplace(yer, std::move(anahtar), std::move(deger));
}

std::string jsonMetin(std::string_view s) {
  std::string d;
  d.reserve(s.size() + 2);
  metinEkle(d, s);
  return d;
}

std::string jsonYaz(const JsonNesne& nesne) {
  std::string d;
  d.reserve(512);  // a health report fits
  jsonYaz(nesne, d);
  return d;
}

void jsonYaz(const JsonNesne& nesne, std::string& d) {
  d += '{';
  bool ilk = true;
  for (const auto& [anahtar, deger] : nesne) {
    if (!ilk) d += ',';
    ilk = false;
    metinEkle(d, anahtar);
    d += ':';
    degerEkle(d, deger);
  }
  d += '}';
}
