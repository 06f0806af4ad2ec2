// Version comparison over any two or three texts, against the rules read
// straight from the comparison's definition.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "guncelle.h"
#include "ortak.h"

namespace {

using fuzz::dogrula;

/// The code point of the well-formed sequence at the start of `s` (its length
/// in `n`); -1 with n = 1 for a byte that starts none.
long kod(std::string_view s, std::size_t* n) {
  *n = fuzz::utf8Boyu(s);
  // A stray byte still counts as one character, so karakterler moves on by one and its loop ends.
  // The -1 matches nothing bosluk accepts: a lone A0 byte is no white space, while C2 A0 is.
  if (*n == 0) {
    *n = 1;
    return -1;
  }
  static constexpr unsigned char maske[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  // The mask is picked by length and strips the length bits of the first byte; each later byte
  // adds six bits. For C2 A0, in hex: C2 & 1F = 2, then 2 << 6 | 20 = A0.
  long k = static_cast<unsigned char>(s[0]) & maske[*n];
  for (std::size_t i = 1; i < *n; ++i) k = k << 6 | (static_cast<unsigned char>(s[i]) & 0x3F);
  return k;
}

bool bosluk(long k) {
  static constexpr long liste[] = {0x09, 0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,
                                   0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
  for (long b : liste)
    if (k == b) return true;
  return k >= 0x2000 && k <= 0x200A;
}

/// The text's characters, as (start, length) of each.
std::vector<std::pair<std::size_t, std::size_t>> karakterler(std::string_view s) {
  std::vector<std::pair<std::size_t, std::size_t>> v;
  for (std::size_t i = 0, n = 0; i < s.size(); i += n) {
    kod(s.substr(i), &n);
    v.emplace_back(i, n);
  }
  return v;
}

std::string_view kirp(std::string_view s) {
  const auto k = karakterler(s);
  std::size_t bas = 0, son = k.size();
  std::size_t n;
  while (bas < son && bosluk(kod(s.substr(k[bas].first), &n))) ++bas;
  while (son > bas && bosluk(kod(s.substr(k[son - 1].first), &n))) --son;
  if (bas == son) return {};
  return s.substr(k[bas].first, k[son - 1].first + k[son - 1].second - k[bas].first);
}

// One component: an optional sign, then ASCII digits only. Anything else, such as "", "-", "+-1"
// or "1a", counts as 0.
std::int64_t deger(std::string_view b) {
  const bool eksi = !b.empty() && b[0] == '-';
  if (!b.empty() && (b[0] == '-' || b[0] == '+')) b.remove_prefix(1);
  if (b.empty() || b.find_first_not_of("0123456789") != std::string_view::npos) return 0;
  // Magnitude up to 2^63 + 1 is enough to know where it saturates.
  constexpr unsigned __int128 tavan = (static_cast<unsigned __int128>(1) << 63) + 1;
  unsigned __int128 m = 0;
  for (char c : b) {
    m = m * 10 + static_cast<unsigned>(c - '0');
    // Clamping after each digit keeps m * 10 + 9 within 128 bits however long the component is,
    // and once at the ceiling m stays there.
    if (m > tavan) m = tavan;
  }
  // tavan - 1 is 2^63, which as a negative is the minimum itself. The test comes before the cast
  // because std::int64_t has no +2^63; 2^63 - 1 still passes through exactly.
  if (eksi)
    return m >= tavan - 1 ? std::numeric_limits<std::int64_t>::min()
                          : -static_cast<std::int64_t>(m);
  return m >= tavan - 1 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(m);
}

bool beklenen(std::string_view a, std::string_view r) {
  const auto bilesenler = [](std::string_view s) {
    std::vector<std::int64_t> v;
    s = kirp(s);
    // The loop leaves only after a push, so an empty text gives one component, 0, and "1." gives 1
    // and 0.
    for (std::size_t i = 0;;) {
      const std::size_t nokta = s.find('.', i);
      v.push_back(
          deger(s.substr(i, nokta == std::string_view::npos ? std::string_view::npos : nokta - i)));
      if (nokta == std::string_view::npos) return v;
      i = nokta + 1;
    }
  };
  auto x = bilesenler(a), y = bilesenler(r);
  // Pads the shorter list with zeros; otherwise the vector comparison would put the longer list
  // first when the beginnings are equal, and 1.2.0 would be newer than 1.2.
  x.resize(std::max(x.size(), y.size()));
  y.resize(x.size());
  return x > y;  // lexicographic, signed
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  FuzzedDataProvider f(veri, boy);
  const std::string a = f.ConsumeRandomLengthString(256);
  const std::string b = f.ConsumeRandomLengthString(256);
  const std::string c = f.ConsumeRemainingBytesAsString();
  const std::string ayrinti = "'" + a + "' '" + b + "' '" + c + "'";

  const bool ab = dahaYeni(a, b), ba = dahaYeni(b, a), bc = dahaYeni(b, c), ac = dahaYeni(a, c);
  dogrula(ab == beklenen(a, b), "the result follows the comparison's rules", ayrinti);
  dogrula(!dahaYeni(a, a), "no version is newer than itself", ayrinti);
  dogrula(!(ab && ba), "of two versions at most one is newer", ayrinti);
  if (ab && bc) dogrula(ac, "newer than newer is newer", ayrinti);
  // White space around a version and trailing zero components change nothing.
  const std::string sarili = " \t\xE3\x80\x80" + a + "\xC2\xA0\n";
  dogrula(dahaYeni(sarili, b) == ab && dahaYeni(b, sarili) == ba, "white space around is trimmed",
          ayrinti);
  // Only for a text with nothing to trim: in "1 " + ".0.00" the space is no longer at the end, so
  // the component "1 " is no number and reads as 0.
  if (kirp(a) == a)
    dogrula(dahaYeni(a + ".0.00", b) == ab, "trailing zero components count for nothing", ayrinti);
  return 0;
}
