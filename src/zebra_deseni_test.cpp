#include "zebra_deseni.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using std::string;
using std::vector;

namespace {

// ---- The Zebra pattern ---------------------------------------------------------

TEST(ZebraDeseni, MatchesTheNamesItShouldAndNoOthers) {
  struct Durum {
    string ad;
    bool eslesir;
  };
  const vector<Durum> durumlar = {
      {"ZEBRA 2", true},
      {"zdesigner", true},
      {"Depo ZD220", true},
      {"xzd2001", true},
      {"ZDesigner GK420t", true},
      {"Shipping ZD230", true},
      {"zEbRa", true},
      {"ZDE\xC5\xBFIGNER", true},  // long s folds to s
      {"\xFF"
       "zebra",
       true},  // an invalid byte before a match changes nothing
      {"\xE2\x82zebra", true},
      {"ZD421", false},
      {"Label ZD22", false},
      {"zd2x11", false},
      {"ZDES\xC4\xB0GNER", false},             // Turkish dotted capital I
      {"zdes\xC4\xB1gner", false},             // Turkish dotless i
      {"zd2\xD9\xA3\xD9\xA3", false},          // Arabic-Indic digits are not \d
      {"zd2\xEF\xBC\x92\xEF\xBC\x92", false},  // fullwidth digits neither
      {"\xEF\xBD\x9A\xEF\xBD\x85\xEF\xBD\x82\xEF\xBD\x92\xEF\xBD\x81", false},  // fullwidth zebra
      {"zeb\xC0ra", false},
      {"\xC1\xBA"
       "ebra",
       false},  // overlong z
      {"zebr", false},
      {"", false},
      {"Ofis Lazer", false},
  };
  for (auto& d : durumlar)
    EXPECT_EQ(zebraDeseniEslesir(d.ad), d.eslesir) << testing::PrintToString(d.ad);
}

}  // namespace
