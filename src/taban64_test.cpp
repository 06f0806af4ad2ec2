#include "taban64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

using namespace std::string_literals;

TEST(Taban64, DecodesValidTexts) {
  struct Durum {
    std::string metin;
    std::string baytlar;
  };
  const Durum durumlar[] = {
      // RFC 4648's test vectors (section 10).
      {"", ""},
      {"Zg==", "f"},
      {"Zm8=", "fo"},
      {"Zm9v", "foo"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"},
      // Every value of a six-bit group, and the two characters past the letters and digits.
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
       "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71"
       "\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e"
       "\xbb\xf3\xdf\xbf"s},
      {"AAAA", std::string(3, '\0')},
      {"/w==", "\xff"},
      {"//8=", "\xff\xff"},
      {"XlhBXkZEx2Fs/V5GU15YWg==",
       "^XA^FD\xc7"
       "al\xfd^FS^XZ"},
  };
  for (const auto& d : durumlar) {
    const std::optional<std::string> b = taban64::coz(d.metin);
    ASSERT_TRUE(b) << d.metin;
    EXPECT_EQ(*b, d.baytlar) << d.metin;
  }
}

TEST(Taban64, RefusesInvalidTexts) {
  const struct {
    const char* ad;
    std::string metin;
  } durumlar[] = {
      {"dolgusuz", "Zg"},
      {"eksik dolgu", "Zm8"},
      {"tek karakter", "Z"},
      {"fazla dolgu", "Zg==="},
      {"yalniz dolgu", "===="},
      {"uc dolgu", "Z==="},
      {"dolgudan sonra karakter", "Zg=a"},
      {"grubun ortasinda dolgu", "Zg==Zm9v"},
      {"dolgu bitleri sifir degil (iki)", "Zh=="},
      {"dolgu bitleri sifir degil (bir)", "Zm9="},
      {"bosluk", "Zm9v Yg=="},
      {"sonda satir sonu", "Zm9v\n"},
      {"satir sonuyla bolunmus", "Zm9v\r\nYmFy"},
      {"basta bosluk", " Zm9v"},
      {"URL alfabesi -", "-_8="},
      {"URL alfabesi _", "__8="},
      {"ASCII disi", "Zm9\xc3\xa7"},
      {"NUL", std::string("Zm9\0", 4)},
      {"nokta", "Zm9."},
  };
  for (const auto& d : durumlar) EXPECT_FALSE(taban64::coz(d.metin)) << d.ad;
}

TEST(Taban64, EveryByteValueComesBack) {
  // The 256 byte values in every position of a group, encoded by hand
  // through the alphabet, decode to themselves.
  const std::string alfabe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::size_t kaydir = 0; kaydir < 3; ++kaydir) {
    std::string baytlar(kaydir, 'x');
    for (int b = 0; b < 256; ++b) baytlar += static_cast<char>(b);
    std::string metin;
    for (std::size_t i = 0; i < baytlar.size(); i += 3) {
      const std::size_t n = std::min<std::size_t>(3, baytlar.size() - i);
      unsigned grup = 0;
      for (std::size_t k = 0; k < 3; ++k)
        grup = grup << 8 | (k < n ? static_cast<unsigned char>(baytlar[i + k]) : 0u);
      for (std::size_t k = 0; k < 4; ++k) metin += k <= n ? alfabe[grup >> (18 - 6 * k) & 63] : '=';
    }
    EXPECT_EQ(taban64::coz(metin), baytlar) << kaydir;
  }
}

}  // namespace
