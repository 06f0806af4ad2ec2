#include "is_defteri.h"

#include <gtest/gtest.h>

namespace {

TEST(IsDefteri, SonIkiYuzElliAltiIsHatirlanir) {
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

TEST(IsDefteri, DurumYazilirVeAyniNumaraYenisiyleDegisir) {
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

}  // namespace
