// Strict base64 decoding over any text, against an encoder written from the
// alphabet and the padding rule, a bit at a time (a formulation apart from
// the decoder's, so that the two check each other).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ortak.h"
#include "taban64.h"

namespace {

using fuzz::dogrula;

std::string kodla(std::string_view baytlar) {
  static constexpr std::string_view alfabe =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::size_t bitler = baytlar.size() * 8;
  const auto bit = [&](std::size_t i) {
    return i < bitler && (static_cast<unsigned char>(baytlar[i / 8]) >> (7 - i % 8) & 1);
  };
  std::string d;
  // Six bits per character while any are left, the last one filled with
  // zero bits, then "=" up to a multiple of four characters.
  for (std::size_t i = 0; i < bitler; i += 6) {
    unsigned v = 0;
    for (std::size_t k = 0; k < 6; ++k) v = v << 1 | (bit(i + k) ? 1u : 0u);
    d += alfabe[v];
  }
  while (d.size() % 4 != 0) d += '=';
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);

  // Any text: decoded only when it is the encoding of what it decodes to,
  // so every other text (white space, a missing or extra "=", pad bits set,
  // a character outside the alphabet) is refused.
  const std::optional<std::string> b = taban64::coz(girdi);
  if (b) {
    dogrula(b->size() == girdi.size() / 4 * 3 - (girdi.ends_with("==")  ? 2
                                                 : girdi.ends_with("=") ? 1
                                                                        : 0),
            "three bytes per group of four, less the padding");
    dogrula(kodla(*b) == girdi, "a decoded text is the one encoding of its bytes", girdi);
  }

  // Any bytes: their encoding decodes to them.
  const std::optional<std::string> geri = taban64::coz(kodla(girdi));
  dogrula(geri && *geri == girdi, "encoded bytes decode to themselves");
  return 0;
}
