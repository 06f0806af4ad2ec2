// Version comparison, one update attempt, and the update loop with its restart.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "guncelle.h"

namespace {

// ---- Version texts -----------------------------------------------------------

/// Decodes the UTF-8 sequence at `s[i]`; `uzunluk` gets its length in bytes.
/// An invalid sequence reads as one byte that is no code point (-1), so it is
/// never taken for white space.
long kodNoktasi(std::string_view s, std::size_t i, std::size_t* uzunluk) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = 0;
  long kod = 0;
  if (b < 0x80) {
    *uzunluk = 1;
    return b;
  } else if ((b & 0xE0) == 0xC0) {
    n = 2, kod = b & 0x1F;
  } else if ((b & 0xF0) == 0xE0) {
    n = 3, kod = b & 0x0F;
  } else if ((b & 0xF8) == 0xF0) {
    n = 4, kod = b & 0x07;
  } else {
    *uzunluk = 1;
    return -1;
  }
  if (i + n > s.size()) {
    *uzunluk = 1;
    return -1;
  }
  for (std::size_t k = 1; k < n; ++k) {
    const auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      *uzunluk = 1;
      return -1;
    }
    kod = (kod << 6) | (d & 0x3F);
  }
  *uzunluk = n;
  return kod;
}

/// The characters with the Unicode White_Space property. The byte-order mark
/// (U+FEFF) is not one of them: a version file that starts with it does not
/// compare as its digits.
bool beyazBosluk(long k) {
  return (k >= 0x09 && k <= 0x0D) || k == 0x20 || k == 0x85 || k == 0xA0 || k == 0x1680 ||
         (k >= 0x2000 && k <= 0x200A) || k == 0x2028 || k == 0x2029 || k == 0x202F ||
         k == 0x205F || k == 0x3000;
}

/// `s` without white space at either end; white space inside stays.
std::string_view kirp(std::string_view s) {
  std::size_t bas = 0;
  while (bas < s.size()) {
    std::size_t n = 0;
    if (!beyazBosluk(kodNoktasi(s, bas, &n))) break;
    bas += n;
  }
  std::size_t son = s.size();
  while (son > bas) {
    // Step back to the lead byte of the last sequence (at most 3 continuation bytes).
    std::size_t lider = son - 1;
    while (lider > bas && son - lider < 4 &&
           (static_cast<unsigned char>(s[lider]) & 0xC0) == 0x80) {
      --lider;
    }
    std::size_t n = 0;
    const long k = kodNoktasi(s, lider, &n);
    if (lider + n != son || !beyazBosluk(k)) break;
    son = lider;
  }
  return s.substr(bas, son - bas);
}

/// The value of one component: an optional sign and decimal digits, nothing
/// else, saturated to the signed 64-bit range; any other form is 0.
std::int64_t bilesenDegeri(std::string_view b) {
  bool eksi = false;
  if (!b.empty() && (b[0] == '+' || b[0] == '-')) {
    eksi = b[0] == '-';
    b.remove_prefix(1);
  }
  if (b.empty()) return 0;
  for (char c : b) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate towards the sign's side so that the smallest value fits too.
  constexpr auto enBuyuk = std::numeric_limits<std::int64_t>::max();
  constexpr auto enKucuk = std::numeric_limits<std::int64_t>::min();
  std::int64_t deger = 0;
  for (char c : b) {
    const int rakam = c - '0';
    if (eksi) {
      if (deger < (enKucuk + rakam) / 10) return enKucuk;
      deger = deger * 10 - rakam;
    } else {
      if (deger > (enBuyuk - rakam) / 10) return enBuyuk;
      deger = deger * 10 + rakam;
    }
  }
  return deger;
}

std::vector<std::int64_t> bilesenler(std::string_view surum) {
  std::vector<std::int64_t> degerler;
  surum = kirp(surum);
  for (;;) {
    const auto nokta = surum.find('.');
    degerler.push_back(bilesenDegeri(surum.substr(0, nokta)));
    if (nokta == std::string_view::npos) return degerler;
    surum.remove_prefix(nokta + 1);
  }
}

}  // namespace

bool dahaYeni(std::string_view aday, std::string_view referans) {
  const auto a = bilesenler(aday);
  const auto r = bilesenler(referans);
  for (std::size_t i = 0; i < a.size() || i < r.size(); ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < r.size() ? r[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}
