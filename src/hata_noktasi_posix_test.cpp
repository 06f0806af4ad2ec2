#include "hata_noktasi.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

namespace {

using std::chrono::seconds;

/// Sets one environment variable for the life of a test case.
class OrtamDegiskeni {
 public:
  OrtamDegiskeni(const char* ad, const char* deger) : ad_(ad) {
    if (const char* eski = std::getenv(ad)) eski_ = eski;
    if (deger)
      ::setenv(ad, deger, 1);
    else
      ::unsetenv(ad);
  }
  ~OrtamDegiskeni() {
    if (eski_)
      ::setenv(ad_, eski_->c_str(), 1);
    else
      ::unsetenv(ad_);
  }

 private:
  const char* ad_;
  std::optional<std::string> eski_;
};

/// The body of a death test: the point `ad`, then a normal end if it returns.
void noktayiCagirVeCik(const char* ad) {
  hataNoktasi(ad);
  std::_Exit(0);
}

#ifdef TVR_HATA_NOKTALARI

TEST(HataNoktasi, OnlyTheNamedPointKillsTheProcess) {
  OrtamDegiskeni nokta("TVR_HATA_NOKTASI", "calisan-tasindi");
  EXPECT_EXIT(noktayiCagirVeCik("calisan-tasindi"), ::testing::KilledBySignal(SIGKILL), "");
  // A prefix, a longer name or another point does nothing.
  for (const char* baska : {"calisan", "calisan-tasindi2", "yeni-yerlesti", ""}) {
    EXPECT_EXIT(noktayiCagirVeCik(baska), ::testing::ExitedWithCode(0), "") << baska;
  }
}

TEST(HataNoktasi, WithoutTheVariableNoPointKills) {
  OrtamDegiskeni nokta("TVR_HATA_NOKTASI", nullptr);
  EXPECT_EXIT(noktayiCagirVeCik("yeni-yerlesti"), ::testing::ExitedWithCode(0), "");
  EXPECT_EXIT(noktayiCagirVeCik(""), ::testing::ExitedWithCode(0), "");
}

TEST(HataNoktasi, TheFirstWaitIsShortenedOnlyByWholeSeconds) {
  struct Durum {
    const char* metin;
    seconds beklenen;
  };
  const Durum durumlar[] = {
      {nullptr, seconds(60)},
      {"", seconds(60)},
      {"1", seconds(1)},
      {"0", seconds(0)},
      {"15", seconds(15)},
      {"-1", seconds(60)},
      {"5x", seconds(60)},
      {" 5", seconds(60)},
      {"bir", seconds(60)},
      {"1.5", seconds(60)},
      {"99999999999999999999", seconds(60)},
  };
  for (const Durum& d : durumlar) {
    OrtamDegiskeni bekleme("TVR_HATA_ILK_BEKLEME", d.metin);
    EXPECT_EQ(ilkBeklemeSuresi(seconds(60)), d.beklenen) << (d.metin ? d.metin : "(unset)");
  }
}

#else

TEST(HataNoktasi, InAnOrdinaryBuildTheEnvironmentTriggersNothing) {
  OrtamDegiskeni bekleme("TVR_HATA_ILK_BEKLEME", "1");
  EXPECT_EQ(ilkBeklemeSuresi(seconds(60)), seconds(60));
  for (const char* ad :
       {"yeni-olusturulacak", "kopyalaniyor", "calisan-tasindi", "yeni-yerlesti"}) {
    OrtamDegiskeni nokta("TVR_HATA_NOKTASI", ad);
    EXPECT_EXIT(noktayiCagirVeCik(ad), ::testing::ExitedWithCode(0), "") << ad;
  }
}

#endif

}  // namespace
