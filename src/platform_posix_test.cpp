// The Linux swap of an update: the executable path never stands empty.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "guncelle_test_yardimcisi.h"
#include "metin_posix.h"
#include "platform.h"

namespace {

using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;
using guncelle_test::varMi;

ino_t dugum(const std::string& yol) {
  struct stat st {};
  EXPECT_EQ(::stat(yol.c_str(), &st), 0) << yol;
  return st.st_ino;
}

TEST(DegisimPosix, TheRunningProgramIsAtItsPathAtEveryMoment) {
  guncelle_test::GeciciDizin d;
  const std::string exe = d / "ajan", yeni = exe + ".yeni", eski = exe + ".eski";
  dosyaYaz(exe, "calisan");
  dosyaYaz(yeni, "yeni");
  const ino_t calisan = dugum(exe);

  std::string hata;
  ASSERT_TRUE(platform::calisaniKenaraKoy(exe, eski, &hata)) << hata;
  // A second name of the same file: the program is still at its path.
  EXPECT_EQ(dugum(exe), calisan);
  EXPECT_EQ(dugum(eski), calisan);

  ASSERT_TRUE(platform::yeniyiYerlestir(yeni, exe, &hata)) << hata;
  EXPECT_EQ(dosyaOku(exe), "yeni");
  EXPECT_EQ(dosyaOku(eski), "calisan");
  EXPECT_FALSE(varMi(yeni));
}

TEST(DegisimPosix, TheUndoRemovesOnlyTheSecondName) {
  guncelle_test::GeciciDizin d;
  const std::string exe = d / "ajan", eski = exe + ".eski";
  dosyaYaz(exe, "calisan");
  std::string hata;
  ASSERT_TRUE(platform::calisaniKenaraKoy(exe, eski, &hata)) << hata;
  EXPECT_FALSE(platform::yeniyiYerlestir(d / "yok.yeni", exe, &hata));
  EXPECT_NE(hata.find("rename "), std::string::npos) << hata;
  platform::kenaraKoymayiGeriAl(exe, eski);
  EXPECT_EQ(dosyaOku(exe), "calisan");
  EXPECT_FALSE(varMi(eski));
}

TEST(DegisimPosix, ALeftoverOldFileKeepsTheProgramFromBeingMovedAside) {
  guncelle_test::GeciciDizin d;
  const std::string exe = d / "ajan", eski = exe + ".eski";
  dosyaYaz(exe, "calisan");
  dosyaYaz(eski, "kalan");
  std::string hata;
  EXPECT_FALSE(platform::calisaniKenaraKoy(exe, eski, &hata));
  EXPECT_EQ(hata.rfind("link " + exe + " " + eski + ": ", 0), 0u) << hata;
  EXPECT_EQ(dosyaOku(exe), "calisan");
  EXPECT_EQ(dosyaOku(eski), "kalan");
}

TEST(SistemMesaji, ZeroGivesNoReasonOtherCodesTheSystemsText) {
  // strerror(0) is "Success": a call that failed without setting errno must
  // not be logged as a success.
  EXPECT_EQ(metin::sistemMesaji(0), "sistem bir neden bildirmedi");
  EXPECT_EQ(metin::sistemMesaji(ENOENT), std::strerror(ENOENT));
  EXPECT_EQ(metin::sistemMesaji(EACCES), std::strerror(EACCES));
}

}  // namespace
