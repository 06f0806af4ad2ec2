// Written here rather than taken from libcrypto (EVP_DecodeBlock) or
// crypt32 (CryptStringToBinaryA): both skip white space and neither refuses
// every malformed padding, so each would need a strict pass of its own over
// the text; one small decoder gives both builds the same rules, with no
// library to load first.
#include "taban64.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace taban64 {

namespace {

constexpr std::int8_t yok = -1;

/// Each byte's six-bit value; -1 for every byte outside the alphabet.
constexpr std::array<std::int8_t, 256> degerler = [] {
  std::array<std::int8_t, 256> t{};
  t.fill(yok);
  constexpr char alfabe[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i)
    t[static_cast<unsigned char>(alfabe[i])] = static_cast<std::int8_t>(i);
  return t;
}();

int deger(char c) { return degerler[static_cast<unsigned char>(c)]; }

}  // namespace

std::optional<std::string> coz(std::string_view metin) {
  if (metin.size() % 4 != 0) return std::nullopt;
  std::size_t dolgu = 0;
  if (!metin.empty() && metin.back() == '=') dolgu = metin[metin.size() - 2] == '=' ? 2 : 1;
  const std::size_t karakter = metin.size() - dolgu;  // the alphabet's characters
  std::string d;
  d.reserve(metin.size() / 4 * 3);
  std::uint32_t birikim = 0;
  for (std::size_t i = 0; i < karakter; ++i) {
    const int v = deger(metin[i]);
    if (v == yok) return std::nullopt;  // an "=" before the final pad falls here too
    birikim = birikim << 6 | static_cast<std::uint32_t>(v);
    if (i % 4 == 3) {
      d += static_cast<char>(birikim >> 16);
      d += static_cast<char>(birikim >> 8 & 0xFF);
      d += static_cast<char>(birikim & 0xFF);
      birikim = 0;
    }
  }
  // The final group's two or three characters carry one or two bytes; the
  // bits left over must be zero, so that no two texts give the same bytes.
  if (dolgu == 2) {
    if (birikim & 0x0F) return std::nullopt;
    d += static_cast<char>(birikim >> 4);
  } else if (dolgu == 1) {
    if (birikim & 0x03) return std::nullopt;
    d += static_cast<char>(birikim >> 10);
    d += static_cast<char>(birikim >> 2 & 0xFF);
  }
  return d;
}

}  // namespace taban64
