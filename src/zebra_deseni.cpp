#include "zebra_deseni.h"

#include <array>
#include <vector>

#include "metin.h"

namespace {

// Marks a byte that is not part of valid UTF-8: it is no character at all,
// so it can never match a letter of the pattern.
constexpr char32_t gecersizBayt = 0xFFFFFFFF;

// Unicode simple case folding, as far as it can make a character equal to a
// letter of the pattern: the ASCII letters, and the two characters outside
// ASCII whose case orbit holds an ASCII letter (long s and the Kelvin sign).
// Every other character folds to something the pattern never contains, so
// it may stay as it is; that is also why Turkish İ and ı stay apart from i.
char32_t katla(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + ('a' - 'A');
  if (c == 0x017F) return 's';
  if (c == 0x212A) return 'k';
  return c;
}

bool rakam(char32_t c) { return c >= '0' && c <= '9'; }

// The three alternatives, '#' standing for \d.
constexpr std::array<std::string_view, 3> secenekler = {"zdesigner", "zebra", "zd2##"};

bool uyar(char32_t c, char desen) { return desen == '#' ? rakam(c) : c == char32_t(desen); }

}  // namespace

bool zebraDeseniEslesir(std::string_view ad) {
  // The folded characters: on the stack for the usual name, which has
  // fewer characters than it has bytes.
  char32_t yerel[64];
  std::vector<char32_t> uzun;
  char32_t* karakterler = yerel;
  if (ad.size() > std::size(yerel)) {
    uzun.resize(ad.size());
    karakterler = uzun.data();
  }
  std::size_t sayi = 0;
  for (std::size_t i = 0; i < ad.size();) {
    const utf8::Karakter k = utf8::coz(ad.substr(i));
    karakterler[sayi++] = k.gecerli ? katla(k.kod) : gecersizBayt;
    i += k.boy;
  }
  for (std::string_view desen : secenekler) {
    if (sayi < desen.size()) continue;
    for (std::size_t bas = 0; bas + desen.size() <= sayi; ++bas) {
      std::size_t k = 0;
      while (k < desen.size() && uyar(karakterler[bas + k], desen[k])) ++k;
      if (k == desen.size()) return true;
    }
  }
  return false;
}
