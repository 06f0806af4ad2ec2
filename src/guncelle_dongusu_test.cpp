#include <string>

#include <gtest/gtest.h>

#include "guncelle.h"

namespace {

struct SurumDurumu {
  const char* aday;
  bool yeni;
  const char* neden;
};

class DahaYeniTablosu : public ::testing::TestWithParam<SurumDurumu> {};

TEST_P(DahaYeniTablosu, AjaninSurumuIleKarsilastirir) {
  const auto& d = GetParam();
  EXPECT_EQ(dahaYeni(d.aday, "2.1"), d.yeni) << "aday '" << d.aday << "': " << d.neden;
}

INSTANTIATE_TEST_SUITE_P(
    Surumler, DahaYeniTablosu,
    ::testing::Values(
        SurumDurumu{"2.2", true, "2 = 2, then 2 > 1"},
        SurumDurumu{"2.1", false, "equal"},
        SurumDurumu{"2.1.0", false, "a missing component is 0"},
        SurumDurumu{"2.1.1", true, "1 > 0 at the third position"},
        SurumDurumu{"2.10", true, "numbers, not text"},
        SurumDurumu{"2.01", false, "leading zero"},
        SurumDurumu{"3", true, "3 > 2"},
        SurumDurumu{"2", false, "0 < 1 at the second position"},
        SurumDurumu{"V2.2", false, "a letter makes the component 0"},
        SurumDurumu{"2.2-beta", false, "a suffix makes the component 0"},
        SurumDurumu{" 2.2\n", true, "trimmed before cutting"},
        SurumDurumu{"\xEF\xBB\xBF" "2.2", false, "the byte-order mark stays"},
        SurumDurumu{"2. 2", false, "inner space"},
        SurumDurumu{"2..5", false, "empty component"},
        SurumDurumu{"2.+3", true, "plus sign"},
        SurumDurumu{"2.-1", false, "negative"},
        SurumDurumu{"", false, "empty text"},
        SurumDurumu{".", false, "two empty components"},
        SurumDurumu{"2.+", false, "a lone sign is 0"},
        SurumDurumu{"2.-", false, "a lone sign is 0"},
        SurumDurumu{"2.1_0", false, "underscore"},
        SurumDurumu{"2.1.", false, "trailing empty component"},
        SurumDurumu{"2.1.0.0.0.1", true, "no limit on the number of components"},
        SurumDurumu{"2.2 ", true, "trailing space"},
        SurumDurumu{"\t\v\f\r 2.2", true, "ASCII white space"},
        SurumDurumu{"\xC2\xA0" "2.2" "\xC2\xA0", true, "no-break space"},
        SurumDurumu{"\xC2\x85" "2.2", true, "next line U+0085"},
        SurumDurumu{"\xE3\x80\x80" "2.2" "\xE2\x80\xA8", true, "ideographic space, line separator"},
        SurumDurumu{"\xE2\x80\x8A" "2.2" "\xE2\x80\xAF", true, "hair space, narrow no-break space"},
        SurumDurumu{"2.\xC2\xA0" "2", false, "inner no-break space stays"},
        SurumDurumu{"\xE2\x80\x8B" "2.2", false, "zero-width space is not white space"},
        SurumDurumu{"\x85" "2.2", false, "a stray byte is not white space"},
        SurumDurumu{"2.99999999999999999999", true, "saturates to the largest value"},
        SurumDurumu{"2.-99999999999999999999", false, "saturates to the smallest value"},
        SurumDurumu{"2.123456789012345678901x", false, "digits then a letter is 0"}));

TEST(DahaYeni, SayilarMetinGibiKarsilastirilmaz) {
  EXPECT_TRUE(dahaYeni("10.0", "9.9"));
  EXPECT_FALSE(dahaYeni("9.9", "10.0"));
}

TEST(DahaYeni, AltmisDortBitSinirlari) {
  // Beyond the range both sides take the same bound and compare equal.
  EXPECT_FALSE(dahaYeni("99999999999999999999", "88888888888888888888"));
  EXPECT_FALSE(dahaYeni("9223372036854775808", "9223372036854775807"));
  EXPECT_TRUE(dahaYeni("9223372036854775807", "9223372036854775806"));
  EXPECT_FALSE(dahaYeni("-9223372036854775809", "-9223372036854775808"));
  EXPECT_TRUE(dahaYeni("-9223372036854775807", "-9223372036854775808"));
  EXPECT_TRUE(dahaYeni("0", "-9223372036854775808"));
  EXPECT_TRUE(dahaYeni("1.9223372036854775807", "1.-9223372036854775808"));
}

TEST(DahaYeni, KarsilastirmaYonluDur) {
  EXPECT_FALSE(dahaYeni("2.1", "2.2"));
  EXPECT_TRUE(dahaYeni("2.1", "2"));
  EXPECT_FALSE(dahaYeni("2.0.0", "2"));
  EXPECT_TRUE(dahaYeni("0.0.1", ""));
  EXPECT_FALSE(dahaYeni("-1", ""));
  EXPECT_TRUE(dahaYeni("2.2", " 2.1 "));
}

}  // namespace
