// zebraDeseniEslesir is our own matcher for one RE2 pattern (the Windows
// build has no RE2). Here RE2 itself, where the Linux build has it, says
// what every name should give.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "metin.h"
#include "zebra_deseni.h"

#if TVR_RE2_VAR
#include <re2/re2.h>
#endif

namespace {

#if TVR_RE2_VAR

const RE2& oracle() {
  static const RE2 desen{re2::StringPiece(zebraDeseni.data(), zebraDeseni.size())};
  return desen;
}

bool re2Eslesir(const std::string& ad) { return RE2::PartialMatch(ad, oracle()); }

std::string utf8(char32_t c) {
  std::string s;
  utf8::ekle(s, c);
  return s;
}

TEST(ZebraDeseniRe2, ThePatternCompiles) { ASSERT_TRUE(oracle().ok()) << oracle().error(); }

TEST(ZebraDeseniRe2, AgreesWithRe2OnEachName) {
  const std::vector<std::string> adlar = {
      "ZEBRA 2",
      "zdesigner",
      "Depo ZD220",
      "xzd2001",
      "ZD421",
      "Label ZD22",
      "zd2x11",
      "ZDES\xC4\xB0GNER",
      "zdes\xC4\xB1gner",
      "ZDE\xC5\xBFIGNER",
      "ZDesigner GK420t",
      "Office Laser",
      "Shipping ZD230",
      "",
      "z",
      "zd2",
      "zd29",
      "zd299",
      "ZD2\xD9\xA3\xD9\xA3",
      "zebr\xC3\xA0",
      "\xFF"
      "zebra",
      "zeb\xFFra",
      "\xC1\xBA"
      "ebra",
      "\xED\xA0\x80zebra",
      "\xE2\x82zd200",
      "zd2\xEF\xBC\x90\xEF\xBC\x90",
      "ZEBRA",
      "zEbRa",
      "ZDesignerZD2",
      "\xE2\x84\xAA"
      "zebra",
      "Z\xC3\x89"
      "BRA",
      // Longer than the matcher's stack buffer: the match at the very end.
      std::string(70, 'x') + "ZeBrA",
      std::string(70, 'x') + "zebr",
  };
  for (auto& ad : adlar)
    EXPECT_EQ(zebraDeseniEslesir(ad), re2Eslesir(ad)) << testing::PrintToString(ad);
}

TEST(ZebraDeseniRe2, AgreesWithRe2OnEveryCharacterInPlaceOfEachLetter) {
  // Every code point in place of each letter and digit of the three
  // alternatives: this pins the case folding down character by character.
  struct Yer {
    std::string once, sonra;
  };
  const std::vector<Yer> yerler = {
      {"", "designer"}, {"z", "esigner"}, {"zd", "signer"}, {"zde", "igner"}, {"zdes", "gner"},
      {"zdesi", "ner"}, {"zdesig", "er"}, {"zdesign", "r"}, {"ze", "ra"},     {"zeb", "a"},
      {"zebr", ""},     {"zd", "00"},     {"zd2", "0"},
  };
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    std::string k = utf8(c);
    for (auto& y : yerler) {
      std::string ad = y.once + k + y.sonra;
      if (zebraDeseniEslesir(ad) != re2Eslesir(ad)) {
        ADD_FAILURE() << "U+" << std::hex << std::uint32_t(c) << " in "
                      << testing::PrintToString(ad);
        return;
      }
    }
  }
}

TEST(ZebraDeseniRe2, AgreesWithRe2OnGeneratedNames) {
  // Random names from the pieces that matter: the pattern's letters in both
  // cases, the characters that fold onto them or look as if they should,
  // digits of several scripts, invalid bytes and fragments of the literals.
  const std::vector<std::string> parcalar = {
      "z",        "Z",
      "d",        "D",
      "e",        "E",
      "s",        "S",
      "\xC5\xBF", "i",
      "I",        "\xC4\xB0",
      "\xC4\xB1", "g",
      "G",        "n",
      "N",        "r",
      "R",        "b",
      "B",        "a",
      "A",        "k",
      "K",        "\xE2\x84\xAA",
      "2",        "0",
      "9",        "5",
      "\xD9\xA3", "\xEF\xBC\x92",
      " ",        "\xFF",
      "\xC5",     "\xED\xA0\x80",
      "\xC1\xBA", "\xC3\xA9",
      "zd2",      "zebr",
      "zdesign",  "ZDES",
      "EBRA",     "esigner",
  };
  std::mt19937 rastgele(9100);
  int eslesen = 0;
  for (int tur = 0; tur < 200000; ++tur) {
    std::string ad;
    int uzunluk = rastgele() % 14;
    for (int i = 0; i < uzunluk; ++i) ad += parcalar[rastgele() % parcalar.size()];
    bool re2 = re2Eslesir(ad);
    eslesen += re2;
    ASSERT_EQ(zebraDeseniEslesir(ad), re2) << testing::PrintToString(ad);
  }
  // The generator must reach both answers often, or it tests nothing.
  EXPECT_GT(eslesen, 1000);
  EXPECT_LT(eslesen, 199000);
}

#else

TEST(ZebraDeseniRe2, IsSkippedInABuildWithoutRe2) {
  GTEST_SKIP() << "built without RE2 (libre2-dev)";
}

#endif

}  // namespace
