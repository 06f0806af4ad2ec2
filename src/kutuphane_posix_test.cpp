#include "kutuphane_posix.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Kutuphane, FindsTheFunctionsOfALibraryWithTheirDeclaredTypes) {
  // libm is there on every Linux system and its functions have known values.
  kutuphane::Kutuphane k("libm.so.6");
  double (*kok)(double) = nullptr;
  double (*us)(double, double) = nullptr;
  k.bul("sqrt", kok).bul("pow", us);
  ASSERT_TRUE(k.tamam()) << k.hata();
  EXPECT_EQ(kok(81.0), 9.0);
  EXPECT_EQ(us(2.0, 10.0), 1024.0);
}

TEST(Kutuphane, AMissingLibraryOrFunctionIsReportedAndLeavesNoPointer) {
  kutuphane::Kutuphane yok("libtavrinel-olmayan.so.1");
  int (*f)() = reinterpret_cast<int (*)()>(&std::strlen);
  yok.bul("f", f);
  EXPECT_FALSE(yok.tamam());
  EXPECT_EQ(f, nullptr);
  EXPECT_NE(yok.hata().find("libtavrinel-olmayan.so.1"), std::string::npos) << yok.hata();

  // The first missing function is named; the ones after it are still bound.
  kutuphane::Kutuphane m("libm.so.6");
  double (*olmayan)(double) = nullptr;
  double (*kok)(double) = nullptr;
  m.bul("tavrinel_olmayan", olmayan).bul("sqrt", kok);
  EXPECT_FALSE(m.tamam());
  EXPECT_EQ(olmayan, nullptr);
  EXPECT_NE(kok, nullptr);
  EXPECT_EQ(m.hata(), "tavrinel_olmayan bulunamadi");
}

struct Matematik {
  static constexpr const char* soname = "libm.so.6";
  double (*sqrt)(double);
  void bul(kutuphane::Kutuphane& k) { k.bul("sqrt", sqrt); }
};

struct Olmayan {
  static constexpr const char* soname = "libtavrinel-olmayan.so.1";
  int (*f)();
  void bul(kutuphane::Kutuphane& k) { k.bul("f", f); }
};

TEST(Kutuphane, ATableIsLoadedOnceAndAMissingOneGivesItsReason) {
  const Matematik* m = kutuphane::yukle<Matematik>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->sqrt(81.0), 9.0);
  EXPECT_EQ(kutuphane::yukle<Matematik>(), m);  // the same table, not loaded again

  std::string neden;
  EXPECT_EQ(kutuphane::yukle<Olmayan>(&neden), nullptr);
  EXPECT_NE(neden.find("libtavrinel-olmayan.so.1"), std::string::npos) << neden;
  EXPECT_EQ(kutuphane::yukle<Olmayan>(), nullptr);  // no reason asked for, none written
}

}  // namespace
