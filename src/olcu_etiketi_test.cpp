#include "olcu_etiketi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::vector<std::string> satirlar(const std::string& z) {
  std::vector<std::string> l;
  std::size_t bas = 0;
  for (;;) {
    const auto son = z.find('\n', bas);
    // At the last line son is npos, and substr cuts the huge count to what is left. The piece is
    // stored before the return, so a text ending in a line feed would give an empty last element.
    l.push_back(z.substr(bas, son - bas));
    if (son == std::string::npos) return l;
    bas = son + 1;
  }
}

/// The lines that draw ticks along the top edge ("^FOx,2^GB2,...").
std::vector<std::string> ustCizgiler(const std::vector<std::string>& l) {
  std::vector<std::string> u;
  for (const auto& s : l) {
    // The comma after the 2 keeps out the frame, whose box starts the same way when its width
    // begins with that digit.
    if (s.find(",2^GB2,") != std::string::npos) u.push_back(s);
  }
  return u;
}

/// The lines that draw ticks along the left edge ("^FO2,y^GB12,2,2^FS" or 24).
std::vector<std::string> solCizgiler(const std::vector<std::string>& l) {
  std::vector<std::string> u;
  for (const auto& s : l) {
    const auto gb = s.find("^GB");
    // The frame starts with "^FO2," too, so the position alone does not tell a tick; the whole box
    // is compared below.
    if (s.rfind("^FO2,", 0) != 0 || gb == std::string::npos) continue;
    const std::string kutu = s.substr(gb);
    if (kutu == "^GB12,2,2^FS" || kutu == "^GB24,2,2^FS") u.push_back(s);
  }
  return u;
}

TEST(GBicimi, WritesTheShortestDigitsThatReadBackTheSame) {
  struct Durum {
    double deger;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {50, "50"},
      {76.2, "76.2"},
      {52.56, "52.56"},
      {-12.5, "-12.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {100000, "100000"},
      {123456.7, "123456.7"},
      {1000000, "1e+06"},
      {1234567, "1.234567e+06"},
      {0.1 + 0.2, "0.30000000000000004"},
      {0, "0"},
      {-0.0, "-0"},
      {0.5, "0.5"},
      {1e21, "1e+21"},
      {1e100, "1e+100"},
      {-2.5e-7, "-2.5e-07"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(gBicimi(d.deger), d.beklenen) << d.beklenen;
  }
}

TEST(Noktaya, RoundsHalfUpAndBelowZeroTowardZero) {
  struct Durum {
    double mm;
    std::int64_t nokta;
  };
  const Durum durumlar[] = {
      {0, 0},      {50, 400},   {52.56, 420}, {52.57, 421},
      {76.2, 610}, {50.8, 406}, {0.0625, 1},  // 0.5 + 0.5: a half goes up
      {-0.5, -3},                             // -3.5 cut toward zero
      {-10, -79},  {-3.5, -27}, {1000, 8000},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(noktaya(d.mm), d.nokta) << d.mm;
  }
}

TEST(OlcuTestiZpl, WritesTheWholeTextFor50By40) {
  const std::string beklenen =
      "~SD25\n"
      "^XA^CI28^MTT^PW400^LL320^LH0,0\n"
      "^FO2,2^GB396,316,2^FS\n"
      "^FO40,2^GB2,12,2^FS\n"
      "^FO80,2^GB2,24,2^FS\n"
      "^FO120,2^GB2,12,2^FS\n"
      "^FO160,2^GB2,24,2^FS\n"
      "^FO200,2^GB2,12,2^FS\n"
      "^FO240,2^GB2,24,2^FS\n"
      "^FO280,2^GB2,12,2^FS\n"
      "^FO320,2^GB2,24,2^FS\n"
      "^FO360,2^GB2,12,2^FS\n"
      "^FO2,40^GB12,2,2^FS\n"
      "^FO2,80^GB24,2,2^FS\n"
      "^FO2,120^GB12,2,2^FS\n"
      "^FO2,160^GB24,2,2^FS\n"
      "^FO2,200^GB12,2,2^FS\n"
      "^FO2,240^GB24,2,2^FS\n"
      "^FO2,280^GB12,2,2^FS\n"
      "^FO32,136^A0N,24,18^FD50 x 40 mm^FS\n"
      "^FO32,168^A0N,14,10^FDcetvelle olcun - isaretler 5 mm^FS\n"
      "^XZ";
  const std::string z = olcuTestiZpl(50, 40);
  EXPECT_EQ(z, beklenen);
  EXPECT_EQ(z.size(), 487u);
  EXPECT_EQ(satirlar(z).size(), 22u);
}

TEST(OlcuTestiZpl, WritesTheLinesFor76_2By50_8) {
  const std::string z = olcuTestiZpl(76.2, 50.8);
  EXPECT_EQ(z.size(), 680u);
  const auto l = satirlar(z);
  ASSERT_EQ(l.size(), 31u);
  EXPECT_EQ(l[1], "^XA^CI28^MTT^PW610^LL406^LH0,0");
  EXPECT_EQ(l[2], "^FO2,2^GB606,402,2^FS");
  const auto ust = ustCizgiler(l);
  ASSERT_EQ(ust.size(), 15u);
  EXPECT_EQ(ust.front(), "^FO40,2^GB2,12,2^FS");
  EXPECT_EQ(ust.back(), "^FO600,2^GB2,12,2^FS");  // 75 mm, short
  const auto sol = solCizgiler(l);
  ASSERT_EQ(sol.size(), 10u);
  EXPECT_EQ(sol.back(), "^FO2,400^GB24,2,2^FS");  // 50 mm < 50.8 mm, long
  EXPECT_EQ(l[28], "^FO32,179^A0N,24,18^FD76.2 x 50.8 mm^FS");
  EXPECT_EQ(l[29], "^FO32,211^A0N,14,10^FDcetvelle olcun - isaretler 5 mm^FS");
  EXPECT_EQ(l[30], "^XZ");
}

TEST(OlcuTestiZpl, TheTicksStayWithinTheSize) {
  struct Durum {
    double en, boy;
    std::vector<std::string> ust;  // top ticks expected
    std::size_t solSayisi;
    std::size_t satirSayisi;
  };
  const Durum durumlar[] = {
      {10, 40, {"^FO40,2^GB2,12,2^FS"}, 7, 14},
      {10.1, 40, {"^FO40,2^GB2,12,2^FS", "^FO80,2^GB2,24,2^FS"}, 7, 15},
      {5, 5, {}, 0, 6},
      {5.01, 4.99, {"^FO40,2^GB2,12,2^FS"}, 0, 7},
      {-10, 40, {}, 7, 13},
  };
  for (const auto& d : durumlar) {
    const auto l = satirlar(olcuTestiZpl(d.en, d.boy));
    EXPECT_EQ(ustCizgiler(l), d.ust) << d.en << "x" << d.boy;
    EXPECT_EQ(solCizgiler(l).size(), d.solSayisi) << d.en << "x" << d.boy;
    EXPECT_EQ(l.size(), d.satirSayisi) << d.en << "x" << d.boy;
  }
}

TEST(OlcuTestiZpl, HandlesTheEdgeSizes) {
  {
    const auto l = satirlar(olcuTestiZpl(52.57, 40));
    EXPECT_EQ(l[1], "^XA^CI28^MTT^PW421^LL320^LH0,0");
    EXPECT_EQ(l[2], "^FO2,2^GB417,316,2^FS");
  }
  {
    const auto l = satirlar(olcuTestiZpl(52.56, 40));
    EXPECT_EQ(l[1], "^XA^CI28^MTT^PW420^LL320^LH0,0");
    EXPECT_EQ(l[2], "^FO2,2^GB416,316,2^FS");
  }
  {
    // Height 5: the size line's top is dots(-0.5) = -3.
    const auto l = satirlar(olcuTestiZpl(50, 5));
    EXPECT_EQ(l[l.size() - 3], "^FO32,-3^A0N,24,18^FD50 x 5 mm^FS");
    EXPECT_EQ(l[l.size() - 2], "^FO32,28^A0N,14,10^FDcetvelle olcun - isaretler 5 mm^FS");
  }
  {
    // A negative size is drawn as given: negative dots, no ticks on that edge.
    const auto l = satirlar(olcuTestiZpl(-10, -12.5));
    ASSERT_EQ(l.size(), 6u);
    EXPECT_EQ(l[1], "^XA^CI28^MTT^PW-79^LL-99^LH0,0");
    EXPECT_EQ(l[2], "^FO2,2^GB-83,-103,2^FS");
    EXPECT_EQ(l[3], "^FO32,-73^A0N,24,18^FD-10 x -12.5 mm^FS");
  }
}

TEST(OlcuTestiZpl, LinesAreSeparatedByLineFeedsAloneWithNoneAtTheEnd) {
  for (const auto& [en, boy] : {std::pair{50.0, 40.0}, {76.2, 50.8}, {5.0, 5.0}, {100.0, 150.0}}) {
    const std::string z = olcuTestiZpl(en, boy);
    EXPECT_EQ(z.find('\r'), std::string::npos);
    EXPECT_NE(z.back(), '\n');
    EXPECT_TRUE(std::all_of(z.begin(), z.end(), [](char c) { return c > 0 && c < 0x7f; }));
  }
  const std::string buyuk = olcuTestiZpl(100, 150);
  EXPECT_EQ(satirlar(buyuk).size(), 54u);
  EXPECT_EQ(buyuk.size(), 1168u);
}

}  // namespace
