// Helpers shared by the fuzz targets: a failed check, and UTF-8 rules written
// from the table of well-formed byte sequences in the Unicode standard (a
// formulation apart from the agent's decoder, so that the two check each other).
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

/// Ends the run as a crash, so libFuzzer keeps the input that broke the rule.
[[noreturn]] inline void bozuldu(const char* kural, std::string_view ayrinti = {}) {
  std::fprintf(stderr, "kural bozuldu: %s\n", kural);
  if (!ayrinti.empty())
    std::fprintf(stderr, "  %.*s\n", static_cast<int>(ayrinti.size()), ayrinti.data());
  std::abort();
}

inline void dogrula(bool kosul, const char* kural, std::string_view ayrinti = {}) {
  if (!kosul) bozuldu(kural, ayrinti);
}

/// Length of the well-formed UTF-8 sequence at the start of `s`; 0 when the
/// first byte starts none.
inline std::size_t utf8Boyu(std::string_view s) {
  // First byte range, second byte range, length; later bytes are 80..BF.
  struct Satir {
    unsigned char ilkAlt, ilkUst, ikinciAlt, ikinciUst;
    std::size_t boy;
  };
  static constexpr Satir tablo[] = {
      {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2}, {0xE0, 0xE0, 0xA0, 0xBF, 3},
      {0xE1, 0xEC, 0x80, 0xBF, 3}, {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
      {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4}, {0xF4, 0xF4, 0x80, 0x8F, 4},
  };
  if (s.empty()) return 0;
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  for (const Satir& t : tablo) {
    if (b(0) < t.ilkAlt || b(0) > t.ilkUst) continue;
    if (t.boy == 1) return 1;
    if (s.size() < t.boy || b(1) < t.ikinciAlt || b(1) > t.ikinciUst) return 0;
    for (std::size_t i = 2; i < t.boy; ++i)
      if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return t.boy;
  }
  return 0;
}

inline bool gecerliUtf8(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = utf8Boyu(s);
    if (n == 0) return false;
    s.remove_prefix(n);
  }
  return true;
}

/// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
inline std::string yedekli(std::string_view s) {
  std::string d;
  while (!s.empty()) {
    std::size_t n = utf8Boyu(s);
    if (n == 0) {
      d += "\xEF\xBF\xBD";
      n = 1;
    } else {
      d.append(s.substr(0, n));
    }
    s.remove_prefix(n);
  }
  return d;
}

}  // namespace fuzz
