#include "utf16.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "utf16_destek.h"

using std::string;
using std::vector;

namespace {

// ---- Texts at the spooler boundary -------------------------------------------

TEST(U16, ConvertsEachTextToItsUnitsAndRefusesOneWithANul) {
  struct Durum {
    string girdi;
    std::optional<std::u16string> beklenen;  // nullopt: no buffer
  };
  const vector<Durum> durumlar = {
      {"", u""},
      {"Ofis Lazer", u"Ofis Lazer"},
      {"\xC4\xB0stanbul \xC5\x9Fube", u"\u0130stanbul \u015Fube"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"a\xE2\x82\xAC"
       "b",
       u"a\u20ACb"},
      // Three-byte forms of surrogates go back as those surrogate units.
      {"\xED\xA0\x80", std::u16string(1, char16_t(0xD800))},
      {"x\xED\xBF\xBFy", u"x" + std::u16string(1, char16_t(0xDFFF)) + u"y"},
      {"\xED\xA0\xBD\xED\xB8\x80", u"\U0001F600"},
      // Every other invalid byte is one U+FFFD.
      {"\xFF", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},
      {"\xE2\x82", u"\uFFFD\uFFFD"},
      {"\xC0\xAF", u"\uFFFD\uFFFD"},
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"\x80z", u"\uFFFDz"},
      // U+0000 anywhere: no UTF-16 form.
      {string("\0", 1), std::nullopt},
      {string("Ofis\0Lazer", 10), std::nullopt},
      {string("Ofis\0", 5), std::nullopt},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(testing::PrintToString(d.girdi));
    auto p = u16(d.girdi);
    if (!d.beklenen) {
      EXPECT_EQ(p, nullptr);
      continue;
    }
    ASSERT_NE(p, nullptr);
    // The NUL must be the first one after exactly the expected units.
    EXPECT_EQ(birimler(p), *d.beklenen);
    EXPECT_EQ(p[d.beklenen->size()], u'\0');
  }
}

TEST(U8, ConvertsUnitsUpToTheLimitOrTheFirstNul) {
  struct Durum {
    std::u16string birimler;
    std::size_t enFazla;
    string beklenen;
  };
  const char16_t yuksek = 0xD83D, alcak = 0xDE00;
  const vector<Durum> durumlar = {
      {u"", 256, ""},
      {u"Ofis Lazer", 256, "Ofis Lazer"},
      {u"\u0130\u0131", 256, "\xC4\xB0\xC4\xB1"},
      {u"Depo \u00e7 2", 256, "Depo \xC3\xA7 2"},
      {std::u16string{yuksek, alcak}, 256, "\xF0\x9F\x98\x80"},
      {std::u16string{yuksek}, 256, "\xED\xA0\xBD"},
      {std::u16string{alcak, u'x'}, 256, "\xED\xB8\x80x"},
      {std::u16string{alcak, yuksek}, 256, "\xED\xB8\x80\xED\xA0\xBD"},
      {std::u16string(u"ab\0cd", 5), 256, "ab"},
      {u"abcdef", 3, "abc"},
      // A cut between the halves of a pair leaves an unpaired surrogate.
      {std::u16string{u'a', yuksek, alcak}, 2, "a\xED\xA0\xBD"},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(testing::PrintToString(d.beklenen));
    EXPECT_EQ(u8(d.birimler.c_str(), d.enFazla), d.beklenen);
  }
  EXPECT_EQ(u8(nullptr, 10), "");
}

TEST(U8, TheUnitsTheSpoolerGaveComeBackUnchanged) {
  // Any units without NUL, surrogates in any arrangement, survive u8 then u16.
  std::mt19937 rastgele(20240611);
  const char16_t ilginc[] = {u'a',   u'Z',   0x130,  0x7FF,  0x800,  0xD7FF, 0xD800,
                             0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFD, 0xFFFF};
  for (int tur = 0; tur < 5000; ++tur) {
    std::u16string s;
    int uzunluk = rastgele() % 8;
    for (int i = 0; i < uzunluk; ++i)
      s += rastgele() % 2 ? ilginc[rastgele() % std::size(ilginc)]
                          : char16_t(1 + rastgele() % 0xFFFF);
    auto geri = u16(u8(s.c_str(), s.size()));
    ASSERT_NE(geri, nullptr);
    ASSERT_EQ(birimler(geri), s) << "tur " << tur;
  }
}

}  // namespace
