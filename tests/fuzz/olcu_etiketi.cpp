// The measurement test label over any sizes the print endpoint lets through
// (|size| <= 1000 mm), and the number form it writes over any double.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "olcu_etiketi.h"
#include "ortak.h"

namespace {

using fuzz::dogrula;

double oku(const std::uint8_t* p) {
  double d;
  std::memcpy(&d, p, sizeof d);
  return d;
}

/// The number form: reads back as the same double, plain for numbers from
/// 1e-4 to below 1e6 and with a two-digit exponent beyond.
void gBicimiDenetle(double v) {
  const std::string s = gBicimi(v);
  const std::string ayrinti = s + " for " + std::to_string(v);
  if (std::isnan(v)) return dogrula(s == "NaN", "NaN", ayrinti);
  if (std::isinf(v)) return dogrula(s == (v > 0 ? "+Inf" : "-Inf"), "infinity", ayrinti);
  dogrula(s.find_first_not_of("0123456789.e+-") == std::string::npos, "only number characters",
          ayrinti);
  char* son = nullptr;
  const double geri = std::strtod(s.c_str(), &son);
  dogrula(*son == '\0' && geri == v && std::signbit(geri) == std::signbit(v),
          "reads back as the same double", ayrinti);
  const double m = std::fabs(v);
  const std::size_t e = s.find('e');
  if (m == 0 || (m >= 1.0001e-4 && m <= 9.9999e5))
    dogrula(e == std::string::npos, "plain form", ayrinti);
  if (m != 0 && (m <= 0.9999e-4 || m >= 1.0001e6)) {
    dogrula(e != std::string::npos && e + 4 <= s.size() && (s[e + 1] == '+' || s[e + 1] == '-'),
            "exponent form with a sign and two digits at least", ayrinti);
    dogrula(s.find('.') == std::string::npos || s.find('.') == (v < 0 ? 2u : 1u),
            "one digit before the point", ayrinti);
  }
}

/// Marks every 5 mm strictly inside the size: 5, 10, ... below `mm`.
std::size_t isaretSayisi(double mm) {
  std::size_t n = 0;
  for (int k = 1; 5.0 * k < mm; ++k) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  if (boy < 2 * sizeof(double)) return 0;
  const double en = oku(veri), yukseklik = oku(veri + sizeof(double));
  gBicimiDenetle(en);
  gBicimiDenetle(yukseklik);
  if (!(std::fabs(en) <= 1000) || !(std::fabs(yukseklik) <= 1000)) return 0;

  const std::string z = olcuTestiZpl(en, yukseklik);
  const std::string ayrinti = gBicimi(en) + " x " + gBicimi(yukseklik);
  for (unsigned char c : z) dogrula(c < 0x80 && c != '\r', "the label is ASCII lines", ayrinti);
  dogrula(!z.empty() && z.back() != '\n', "no line feed after the last line", ayrinti);
  dogrula(z.rfind("^XZ") == z.size() - 3, "the label ends its format", ayrinti);
  std::size_t satirlar = 1;
  for (char c : z) satirlar += c == '\n';
  // ~SD, ^XA with the page, the frame, the marks, two text lines and ^XZ.
  dogrula(satirlar == 6 + isaretSayisi(en) + isaretSayisi(yukseklik), "one line per mark", ayrinti);
  dogrula(z.find("^FD" + gBicimi(en) + " x " + gBicimi(yukseklik) + " mm^FS") != std::string::npos,
          "the label names its size", ayrinti);
  return 0;
}
