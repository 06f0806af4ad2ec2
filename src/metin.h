// The text helpers every unit shares: strict UTF-8 decoding, one character
// at a time, for the places that must treat every byte outside valid UTF-8
// as a replacement character; the encoding of one code point; the Unicode
// White_Space set; the words for an error code that has no text;
// hexadecimal and decimal digits; ASCII case and white space, as the
// protocols compare and trim them (never the locale's); a text assigned
// only where it differs; and the runs of bytes that an escaping writer
// copies as they stand, found a block at a time.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace metin {

/// The words for a failed call whose system error code is 0: the system gave
/// no reason, and its own text for 0 ("Success", "The operation completed
/// successfully.") would say the opposite. Written after the call's name.
inline constexpr char nedenYok[] = "sistem bir neden bildirmedi";

/// The words for an error code that has no message text: every spooler
/// table (the system's, the CUPS layer's, the fake) writes the number so.
inline std::string metniYokHata(std::uint32_t kod) {
  return "winapi error #" + std::to_string(kod);
}

}  // namespace metin

namespace utf8 {

/// One decoded character: its code point and its length in bytes. A byte
/// that starts no valid sequence gives `boy` 1 and `gecerli` false.
struct Karakter {
  char32_t kod;
  std::size_t boy;
  bool gecerli;
};

/// Decodes the character at the start of `s` (not empty). Overlong forms,
/// surrogates and values above U+10FFFF are not valid; with `vekilKabul`
/// the three-byte form of a surrogate (ED A0..BF xx, as WTF-8 carries an
/// unpaired UTF-16 half) is taken as that surrogate.
inline Karakter coz(std::string_view s, bool vekilKabul = false) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const auto devam = [&](std::size_t i) { return i < s.size() && (b(i) & 0xC0) == 0x80; };
  constexpr Karakter gecersiz{0xFFFD, 1, false};
  const unsigned char ilk = b(0);
  if (ilk < 0x80) return {ilk, 1, true};
  if (ilk >= 0xC2 && ilk <= 0xDF) {
    if (!devam(1)) return gecersiz;
    return {static_cast<char32_t>((ilk & 0x1F) << 6 | (b(1) & 0x3F)), 2, true};
  }
  if (ilk >= 0xE0 && ilk <= 0xEF) {
    if (!devam(1) || !devam(2)) return gecersiz;
    if (ilk == 0xE0 && b(1) < 0xA0) return gecersiz;                  // overlong
    if (ilk == 0xED && b(1) >= 0xA0 && !vekilKabul) return gecersiz;  // surrogate
    return {static_cast<char32_t>((ilk & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F)), 3,
            true};
  }
  if (ilk >= 0xF0 && ilk <= 0xF4) {
    if (!devam(1) || !devam(2) || !devam(3)) return gecersiz;
    if (ilk == 0xF0 && b(1) < 0x90) return gecersiz;   // overlong
    if (ilk == 0xF4 && b(1) >= 0x90) return gecersiz;  // above U+10FFFF
    return {static_cast<char32_t>((ilk & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
                                  (b(3) & 0x3F)),
            4, true};
  }
  return gecersiz;
}

/// Whether `c` has the Unicode White_Space property. The byte-order mark
/// (U+FEFF) and the zero-width space (U+200B) do not; nor does U+FFFD, the
/// code `coz` gives a byte that starts no valid sequence.
constexpr bool beyazBosluk(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

/// Appends the UTF-8 form of `c` to `s`. Surrogate code points are written
/// as they are (three bytes), which the printer-name conversion relies on to
/// carry an unpaired UTF-16 half through.
inline void ekle(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

}  // namespace utf8

namespace onaltilik {

inline constexpr char kucuk[] = "0123456789abcdef";
inline constexpr char buyuk[] = "0123456789ABCDEF";

/// The value of one hexadecimal digit, of either case; -1 for any other byte.
inline int deger(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// The code unit of a JSON "\uXXXX" escape at the start of `s`, if it is one.
inline std::optional<unsigned> uKacisi(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int rakam = deger(s[i]);
    if (rakam < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(rakam);
  }
  return v;
}

/// Appends `b` as two digits taken from `rakamlar` (kucuk or buyuk).
inline void ekle(std::string& s, unsigned char b, const char* rakamlar = kucuk) {
  s += rakamlar[b >> 4];
  s += rakamlar[b & 15];
}

}  // namespace onaltilik

namespace ondalik {

/// Appends `v` in decimal digits, zero-padded to at least `en` characters
/// (the sign included, as printf's "%0*ld" pads).
template <class Tam>
void ekle(std::string& s, Tam v, int en = 0) {
  char rakam[24];
  const auto [son, hata] = std::to_chars(rakam, rakam + sizeof rakam, v);
  (void)hata;  // 24 characters hold every 64-bit value
  const char* bas = rakam;
  if (v < 0) {
    s += '-';
    ++bas;
    --en;
  }
  if (son - bas < en) s.append(static_cast<std::size_t>(en - (son - bas)), '0');
  s.append(bas, static_cast<std::size_t>(son - bas));
}

/// Writes `v` as two digits from `p` and gives the end: for the fields of
/// a date and time, which lie from 0 to 99 (a value outside that still
/// gives two digits, never more). Written in place, a time's five such
/// fields cost one append instead of five.
constexpr char* iki(char* p, int v) {
  const unsigned u = static_cast<unsigned>(v);
  p[0] = static_cast<char>('0' + u / 10 % 10);
  p[1] = static_cast<char>('0' + u % 10);
  return p + 2;
}

}  // namespace ondalik

namespace ascii {

/// The letter in lower case; any other byte as it is.
constexpr char kucuk(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

inline std::string kucuk(std::string_view s) {
  std::string k(s);
  for (char& c : k) c = kucuk(c);
  return k;
}

/// Without the spaces and tabs at either end (HTTP's optional white space).
constexpr std::string_view kirp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace ascii

namespace yaz {

/// Assigns `v` to `s` only where it differs: a text that is mostly written
/// with what it holds already (a kept-alive connection's fields, request
/// after request) then costs a comparison, not a copy.
inline void farkliysa(std::string& s, std::string_view v) {
  if (std::string_view(s) != v) s.assign(v);
}

}  // namespace yaz

namespace blok {

// Sixteen bytes at a time, as one vector of the compiler's (GCC's and
// Clang's vector extension: SSE2 on x86-64, plain words elsewhere). An
// escaping writer passes over its plain bytes a block at a time, with one
// comparison per rule across all sixteen, and finds the byte to escape one
// by one.

using Isaretli = signed char __attribute__((vector_size(16)));
using Isaretsiz = unsigned char __attribute__((vector_size(16)));

template <class V>
V oku(const char* p) {
  V v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

/// True when no lane of a comparison's result is set.
template <class V>
bool hicbiri(V m) {
  std::uint64_t a[2];
  std::memcpy(a, &m, sizeof a);
  return (a[0] | a[1]) == 0;
}

/// Where the run of plain bytes from `i` ends: a block at a time while
/// `blokDuz(p)` says all sixteen from p are plain, then byte by byte while
/// `duz(byte)` does.
template <class BlokDuz, class Duz>
std::size_t duzSonu(std::string_view s, std::size_t i, BlokDuz blokDuz, Duz duz) {
  while (i + 16 <= s.size() && blokDuz(s.data() + i)) i += 16;
  while (i < s.size() && duz(static_cast<unsigned char>(s[i]))) ++i;
  return i;
}

}  // namespace blok
