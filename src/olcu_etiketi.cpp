/*
 * Builds the ZPL text of a label from its size in millimetres. olcuTestiZpl turns each position
 * that depends on the size into dots with noktaya, and prints the size itself with gBicimi. No
 * state is kept between calls, and sizes of zero or below are not turned away.
 */
#include "olcu_etiketi.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

std::int64_t noktaya(double mm) {
  // 52.56 mm gives 420.98 and so 420 dots; 52.57 mm gives 421.06 and so 421.
  const double d = 8 * mm + 0.5;
  // Only sizes far beyond any label leave the int64 range; saturate there
  // rather than convert out of range.
  constexpr double sinir = 9223372036854775808.0;  // 2^63
  // The negated test also catches NaN, which fails every comparison and gives 0 here; converting
  // it to an integer would be undefined.
  if (!(d < sinir)) return d >= sinir ? INT64_MAX : 0;
  if (d <= -sinir) return INT64_MIN;
  return static_cast<std::int64_t>(d);
}

std::string gBicimi(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";

  // Scientific form without a precision gives the shortest round-trip
  // digits: "-d.ddde+XX".
  char tampon[64];
  const auto [son, hata] =
      std::to_chars(tampon, tampon + sizeof tampon, v, std::chars_format::scientific);
  (void)hata;
  std::string_view bilimsel(tampon, son - tampon);

  std::string sonuc;
  if (bilimsel.front() == '-') {
    sonuc += '-';
    bilimsel.remove_prefix(1);
  }
  const auto e = bilimsel.find('e');
  std::string rakamlar;
  for (char c : bilimsel.substr(0, e)) {
    if (c != '.') rakamlar += c;
  }
  const int us = std::atoi(std::string(bilimsel.substr(e + 1)).c_str());
  const int n = static_cast<int>(rakamlar.size());

  // 76.2 arrives as digits 762 with exponent 1, so two digits stand before the point; 0.0001 has
  // exponent -4, which puts three zeros after "0.".
  if (us >= -4 && us < 6) {
    const int nokta = us + 1;  // digits before the decimal point
    if (nokta <= 0) {
      sonuc += "0.";
      sonuc.append(-nokta, '0');
      sonuc += rakamlar;
    } else if (nokta >= n) {
      sonuc += rakamlar;
      sonuc.append(nokta - n, '0');
    } else {
      sonuc.append(rakamlar, 0, nokta);
      sonuc += '.';
      sonuc.append(rakamlar, nokta);
    }
    return sonuc;
  }
  sonuc += rakamlar[0];
  if (n > 1) {
    sonuc += '.';
    sonuc.append(rakamlar, 1);
  }
  sonuc += 'e';
  sonuc += us < 0 ? '-' : '+';
  const int mutlak = std::abs(us);
  if (mutlak < 10) sonuc += '0';
  sonuc += std::to_string(mutlak);
  return sonuc;
}

namespace {

std::string s(std::int64_t n) { return std::to_string(n); }

/// Long ticks every 10 mm, short ones between.
std::int64_t cizgiBoyu(double mm) { return static_cast<std::int64_t>(mm) % 10 == 0 ? 24 : 12; }

}  // namespace

std::string olcuTestiZpl(double en, double boy) {
  const std::int64_t w = noktaya(en);
  const std::int64_t h = noktaya(boy);
  std::string z;
  z += "~SD25\n";
  z += "^XA^CI28^MTT^PW" + s(w) + "^LL" + s(h) + "^LH0,0\n";
  z += "^FO2,2^GB" + s(w - 4) + "," + s(h - 4) + ",2^FS\n";
  // Compared in millimetres and strictly: the frame already marks the edge.
  for (double x = 5; x < en; x += 5) {
    // Multiples of 5 are exact in a double, so the cast in cizgiBoyu loses nothing: 75 % 10 is 5,
    // a short tick.
    z += "^FO" + s(noktaya(x)) + ",2^GB2," + s(cizgiBoyu(x)) + ",2^FS\n";
  }
  for (double y = 5; y < boy; y += 5) {
    z += "^FO2," + s(noktaya(y)) + "^GB" + s(cizgiBoyu(y)) + ",2,2^FS\n";
  }
  // The offsets from the middle are in millimetres: at height 40 the text starts at 17 mm, dot
  // 136.
  z += "^FO32," + s(noktaya(boy * 0.5 - 3)) + "^A0N,24,18^FD" + gBicimi(en) + " x " + gBicimi(boy) +
       " mm^FS\n";
  z += "^FO32," + s(noktaya(boy * 0.5 + 1)) + "^A0N,14,10^FDcetvelle olcun - isaretler 5 mm^FS\n";
  z += "^XZ";
  return z;
}
