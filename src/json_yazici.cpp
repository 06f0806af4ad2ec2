#include "json_yazici.h"

#include <cstddef>
#include <string>
#include <type_traits>

namespace {

constexpr char onaltilik[] = "0123456789abcdef";

/// Length of the valid UTF-8 sequence at the start of `s`, or 0 when the first
/// byte does not begin one (overlong forms, surrogates and values above
/// U+10FFFF are not valid).
std::size_t gecerliUtf8Boyu(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char ilk = b(0);
  if (ilk < 0x80) return 1;
  if (ilk >= 0xC2 && ilk <= 0xDF) return devam(1) ? 2 : 0;
  if (ilk >= 0xE0 && ilk <= 0xEF) {
    if (!devam(1) || !devam(2)) return 0;
    if (ilk == 0xE0 && b(1) < 0xA0) return 0;  // overlong
    if (ilk == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (ilk >= 0xF0 && ilk <= 0xF4) {
    if (!devam(1) || !devam(2) || !devam(3)) return 0;
    if (ilk == 0xF0 && b(1) < 0x90) return 0;  // overlong
    if (ilk == 0xF4 && b(1) >= 0x90) return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

void metinEkle(std::string& d, std::string_view s) {
  d += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      switch (b) {
        case '"': d += "\\\""; break;
        case '\\': d += "\\\\"; break;
        case '\b': d += "\\b"; break;
        case '\f': d += "\\f"; break;
        case '\n': d += "\\n"; break;
        case '\r': d += "\\r"; break;
        case '\t': d += "\\t"; break;
        default:
          // <, > and & are escaped so that a reply can never be read as
          // markup when a page puts it into HTML.
          if (b < 0x20 || b == '<' || b == '>' || b == '&') {
            d += "\\u00";
            d += onaltilik[b >> 4];
            d += onaltilik[b & 0xF];
          } else {
            d += static_cast<char>(b);
          }
      }
      ++i;
      continue;
    }
    const std::size_t boy = gecerliUtf8Boyu(s.substr(i));
    if (boy == 0) {
      // Each byte that starts no valid sequence stands for one replacement character.
      d += "\\ufffd";
      ++i;
      continue;
    }
    // U+2028 and U+2029 end a line in JavaScript source.
    if (boy == 3 && b == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) & 0xFE) == 0xA8) {
      d += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
    } else {
      d.append(s.substr(i, boy));
    }
    i += boy;
  }
  d += '"';
}

void degerEkle(std::string& d, const JsonDeger& deger) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          metinEkle(d, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          d += std::to_string(v);
        } else if constexpr (std::is_same_v<T, bool>) {
          d += v ? "true" : "false";
        } else {
          d += '[';
          for (std::size_t k = 0; k < v.size(); ++k) {
            if (k > 0) d += ',';
            metinEkle(d, v[k]);
          }
          d += ']';
        }
      },
      deger);
}

}  // namespace

std::string jsonMetin(std::string_view s) {
  std::string d;
  d.reserve(s.size() + 2);
  metinEkle(d, s);
  return d;
}

std::string jsonYaz(const JsonNesne& nesne) {
  std::string d = "{";
  bool ilk = true;
  for (const auto& [anahtar, deger] : nesne) {
    if (!ilk) d += ',';
    ilk = false;
    metinEkle(d, anahtar);
    d += ':';
    degerEkle(d, deger);
  }
  d += '}';
  return d;
}
