#include "utf16.h"

#include "metin.h"

namespace {

constexpr char32_t yerineKonan = 0xFFFD;

}  // namespace

std::unique_ptr<char16_t[]> u16(std::string_view metin) {
  // Never more units than bytes: a four-byte sequence gives two, every
  // other sequence or stray byte one. Written in place, the name needs one
  // allocation and no copy.
  auto tampon = std::make_unique<char16_t[]>(metin.size() + 1);
  char16_t* p = tampon.get();
  for (std::size_t i = 0; i < metin.size();) {
    const auto b = static_cast<unsigned char>(metin[i]);
    if (b >= 0x01 && b < 0x80) {  // ASCII, the usual printer name
      *p++ = b;
      ++i;
      continue;
    }
    const utf8::Karakter k = utf8::coz(metin.substr(i), true);
    i += k.boy;
    if (k.gecerli && k.kod == 0) return nullptr;
    const char32_t c = k.gecerli ? k.kod : yerineKonan;
    if (c >= 0x10000) {
      *p++ = char16_t(0xD800 + ((c - 0x10000) >> 10));
      *p++ = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      *p++ = char16_t(c);
    }
  }
  *p = u'\0';
  return tampon;
}

std::string u8(const char16_t* s, std::size_t enFazla) {
  std::string sonuc;
  if (!s) return sonuc;
  std::size_t n = 0;
  while (n < enFazla && s[n] != u'\0') ++n;
  // ASCII, the usual printer name, goes unit for byte into a string of its
  // size; the first unit outside it ends that and is taken from there.
  sonuc.resize(n);
  std::size_t i = 0;
  for (; i < n && s[i] < 0x80; ++i) sonuc[i] = static_cast<char>(s[i]);
  if (i == n) return sonuc;
  sonuc.resize(i);
  for (; i < n; ++i) {
    char32_t c = s[i];
    if (c < 0x80) {
      sonuc += static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    utf8::ekle(sonuc, c);
  }
  return sonuc;
}
