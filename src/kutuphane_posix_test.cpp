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

}  // namespace
