#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "guncelle_test_yardimcisi.h"
#include "indirme_dosyasi.h"

namespace {

mode_t izinler(const std::string& yol) {
  struct stat st {};
  EXPECT_EQ(::stat(yol.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(IndirmeDosyasiPosix, TheDownloadedProgramIsExecutable) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "a.yeni";
  ASSERT_TRUE(indirme::Dosya::olustur(yol, nullptr).has_value());
  EXPECT_EQ(izinler(yol), 0755u);
  // A leftover file keeps its bits through truncation unless they are set again.
  ASSERT_EQ(::chmod(yol.c_str(), 0600), 0);
  ASSERT_TRUE(indirme::Dosya::olustur(yol, nullptr).has_value());
  EXPECT_EQ(izinler(yol), 0755u);
}

}  // namespace
