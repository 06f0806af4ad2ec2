#include "is_defteri.h"

#include <gtest/gtest.h>

namespace {

TEST(IsDefteri, TheLast256JobsAreRemembered) {
  IsDefteri d;
  for (spooler::DWORD no = 1; no <= IsDefteri::sinir + 10; ++no)
    d.ekle(no, "Yazici " + std::to_string(no));
  EXPECT_FALSE(d.bul(1));
  EXPECT_FALSE(d.bul(10));
  ASSERT_TRUE(d.bul(11));
  EXPECT_EQ(d.bul(11)->yazici, "Yazici 11");
  ASSERT_TRUE(d.bul(IsDefteri::sinir + 10));
  EXPECT_EQ(d.bul(IsDefteri::sinir + 10)->sonDurum, IsDurumu::kuyrukta);
  EXPECT_FALSE(d.bul(IsDefteri::sinir + 11));
  // Past the bound too, a number given again means its newest job.
  d.ekle(300, "Eski");
  d.ekle(300, "Yeni");
  d.durumYaz(300, IsDurumu::iptal);
  EXPECT_EQ(d.bul(300)->yazici, "Yeni");
  EXPECT_EQ(d.bul(300)->sonDurum, IsDurumu::iptal);
  EXPECT_FALSE(d.bul(11));
  EXPECT_FALSE(d.bul(12));
  EXPECT_TRUE(d.bul(13));
}

TEST(IsDefteri, TheStateIsWrittenAndANumberGivenAgainMeansTheNewJob) {
  IsDefteri d;
  d.ekle(5, "A");
  d.durumYaz(5, IsDurumu::hata);
  d.durumYaz(6, IsDurumu::iptal);  // not a job of ours: nothing to write
  EXPECT_EQ(d.bul(5)->sonDurum, IsDurumu::hata);
  EXPECT_FALSE(d.bul(6));
  // A spooler that counts from 1 again: the new job of that number is the one asked for.
  d.ekle(5, "B");
  EXPECT_EQ(d.bul(5)->yazici, "B");
  EXPECT_EQ(d.bul(5)->sonDurum, IsDurumu::kuyrukta);
}

TEST(IsDefteri, KeepsTheDeadlineAndSaysWhichJobLeftTheList) {
  IsDefteri d;
  const auto an = IsDefteri::Saat::now() + std::chrono::seconds(5);
  std::optional<std::uint64_t> cikan;
  const std::uint64_t ilk = d.ekle(1, "A", an, &cikan);
  EXPECT_FALSE(cikan);
  ASSERT_TRUE(d.siraIle(ilk));
  EXPECT_EQ(d.siraIle(ilk)->sonSure, an);
  const std::uint64_t ikinci = d.ekle(2, "B");
  EXPECT_NE(ikinci, ilk);
  for (spooler::DWORD no = 3; no <= IsDefteri::sinir; ++no) d.ekle(no, "C", std::nullopt, &cikan);
  EXPECT_FALSE(cikan);
  // The one with a deadline goes first and says so; the next one had none.
  d.ekle(1000, "D", std::nullopt, &cikan);
  EXPECT_EQ(cikan, ilk);
  EXPECT_FALSE(d.siraIle(ilk));
  cikan.reset();
  d.ekle(1001, "E", an, &cikan);
  EXPECT_FALSE(cikan);
  EXPECT_FALSE(d.siraIle(ikinci));
}

TEST(IsDefteri, TheAgentsCancelIsNeverUndone) {
  IsDefteri d;
  const std::uint64_t sira = d.ekle(7, "A");
  EXPECT_TRUE(d.iptalYaz(sira, true));
  // A look at the spooler that began before the cancel comes back late.
  d.durumYaz(7, IsDurumu::bekletiliyor);
  const auto is = d.bul(7);
  EXPECT_EQ(is->sonDurum, IsDurumu::iptal);
  EXPECT_TRUE(is->iptalEdildi);
  EXPECT_TRUE(is->sureDoldu);
  EXPECT_FALSE(d.iptalYaz(sira + 1, false));
  // The same number given again is a new job, cancelled by nobody.
  d.ekle(7, "B");
  d.durumYaz(7, IsDurumu::bekletiliyor);
  EXPECT_EQ(d.bul(7)->sonDurum, IsDurumu::bekletiliyor);
  EXPECT_FALSE(d.bul(7)->sureDoldu);
}

}  // namespace
