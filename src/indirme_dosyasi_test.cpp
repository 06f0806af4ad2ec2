#include "indirme_dosyasi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guncelle_test_yardimcisi.h"
#include "platform.h"
#include "platform_bilgisi.h"

namespace {

using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;

TEST(IndirmeDosyasi, CreateEmptiesTheFileAndWritesInOrder) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "a.yeni";
  dosyaYaz(yol, "onceki, daha uzun bir icerik");
  std::string hata;
  auto dosya = indirme::Dosya::olustur(yol, &hata);
  ASSERT_TRUE(dosya.has_value()) << hata;
  EXPECT_TRUE(dosya->yaz("MZ", 2));
  EXPECT_TRUE(dosya->yaz("abc", 3));
  dosya->kapat();
  dosya->kapat();  // a second close is harmless
  EXPECT_EQ(dosyaOku(yol), "MZabc");
}

TEST(IndirmeDosyasi, CannotBeRemovedWhileOpen) {
  if (!platform::windowsYapisi())
    GTEST_SKIP()
        << "Linux removes an open file; there the log's owner lock keeps other copies from trying";
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "a.yeni";
  std::string hata;
  auto dosya = indirme::Dosya::olustur(yol, &hata);
  ASSERT_TRUE(dosya.has_value()) << hata;
  ASSERT_TRUE(dosya->yaz("MZ", 2));
  // A second copy's removal of leftover side files fails on a download in
  // progress ...
  EXPECT_FALSE(platform::dosyaSil(yol));
  // ... and the download goes on; once it is closed the update may remove it.
  EXPECT_TRUE(dosya->yaz("ab", 2));
  dosya->kapat();
  EXPECT_EQ(dosyaOku(yol), "MZab");
  EXPECT_TRUE(platform::dosyaSil(yol));
}

TEST(IndirmeDosyasi, WhenItCannotBeCreatedItNamesThePath) {
  guncelle_test::GeciciDizin d;
  const std::string klasor = d / "klasor";
  std::filesystem::create_directory(klasor);
  std::string hata;
  EXPECT_FALSE(indirme::Dosya::olustur(klasor, &hata).has_value());
  EXPECT_NE(hata.find(klasor), std::string::npos) << hata;
  EXPECT_FALSE(indirme::Dosya::olustur(d / "yok/a.yeni", &hata).has_value());
}

TEST(IndirmeDosyasi, ReadsTheFirstBytesAndTheWholeFileInPieces) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "f";
  std::string buyuk(200000, 'x');
  buyuk[0] = 'M';
  buyuk[199999] = 'Z';
  dosyaYaz(yol, buyuk);
  EXPECT_EQ(indirme::ilkBaytlar(yol, 2), "Mx");
  EXPECT_EQ(indirme::ilkBaytlar(yol, 0), "");
  dosyaYaz(d / "kisa", "M");
  EXPECT_EQ(indirme::ilkBaytlar(d / "kisa", 2), "M");
  EXPECT_EQ(indirme::ilkBaytlar(d / "yok", 2), "");

  std::string okunan;
  EXPECT_TRUE(indirme::parcaParcaOku(yol, [&](const char* v, std::size_t n) {
    okunan.append(v, n);
    return true;
  }));
  EXPECT_EQ(okunan, buyuk);
  EXPECT_FALSE(indirme::parcaParcaOku(yol, [](const char*, std::size_t) { return false; }));
  EXPECT_FALSE(indirme::parcaParcaOku(d / "yok", [](const char*, std::size_t) { return true; }));
}

}  // namespace
