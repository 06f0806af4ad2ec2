#include "metin.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

namespace {

TEST(BeyazBosluk, IsExactlyTheUnicodeWhiteSpaceSet) {
  // The White_Space property's 25 code points (Unicode's PropList.txt).
  std::set<char32_t> kume;
  for (char32_t c = 0x09; c <= 0x0D; ++c) kume.insert(c);
  for (char32_t c = 0x2000; c <= 0x200A; ++c) kume.insert(c);
  for (char32_t c : {0x20, 0x85, 0xA0, 0x1680, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000}) {
    kume.insert(c);
  }
  ASSERT_EQ(kume.size(), 25u);

  // Every code point, and the surrogates: exactly the set, no neighbour.
  std::set<char32_t> bulunan;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (utf8::beyazBosluk(c)) bulunan.insert(c);
  }
  EXPECT_EQ(bulunan, kume);
  for (char32_t c : {0x08, 0x0E, 0x1C, 0x1F, 0x200B, 0x2060, 0xFEFF, 0xFFFD}) {
    EXPECT_FALSE(utf8::beyazBosluk(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(BeyazBosluk, AnInvalidByteOnceDecodedIsNoWhiteSpace) {
  // An overlong space (C0 A0) and a lone continuation byte decode as U+FFFD.
  for (const char* s : {"\xc0\xa0", "\x80", "\xe3\x80"}) {
    const utf8::Karakter k = utf8::coz(s);
    EXPECT_FALSE(k.gecerli) << s;
    EXPECT_FALSE(utf8::beyazBosluk(k.kod)) << s;
  }
  const utf8::Karakter ideografik = utf8::coz("\xe3\x80\x80");  // U+3000
  EXPECT_TRUE(ideografik.gecerli && utf8::beyazBosluk(ideografik.kod));
}

TEST(MetniYokHata, WritesTheNumberInDecimal) {
  const std::pair<std::uint32_t, std::string> durumlar[] = {
      {0, "winapi error #0"},
      {4242, "winapi error #4242"},
      {0x20001234, "winapi error #536875572"},
      {0xFFFFFFFF, "winapi error #4294967295"},
  };
  for (const auto& [kod, beklenen] : durumlar) EXPECT_EQ(metin::metniYokHata(kod), beklenen);
}

}  // namespace
