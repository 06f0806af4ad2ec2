#include "kayit_paketi.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

namespace {

using spooler::WCHAR;

// A record with two text fields and a number, like the spooler's records.
struct Deneme {
  WCHAR* ilk;
  WCHAR* ikinci;
  std::uint32_t sayi;
};

Deneme oku(const std::uint8_t* tampon, std::size_t i, std::size_t kayitBoyu) {
  Deneme d;
  std::memcpy(&d, tampon + i * kayitBoyu, sizeof d);
  return d;
}

struct Durum {
  const char* ad;
  std::size_t kayitBoyu;
  std::vector<KayitPaketi::Metinler> kayitlar;
};

void PrintTo(const Durum& d, std::ostream* o) { *o << d.ad; }

class KayitPaketiTest : public ::testing::TestWithParam<Durum> {};

TEST_P(KayitPaketiTest, RecordsComeFirstAndTheirTextsFollowInOrder) {
  const Durum& d = GetParam();
  KayitPaketi p(d.kayitBoyu);
  std::size_t metinBaytlari = 0;
  for (const auto& k : d.kayitlar) {
    p.ekle(k);
    for (const auto& m : k)
      if (m) metinBaytlari += (m->size() + 1) * sizeof(WCHAR);
  }
  const std::size_t kayitAlani = d.kayitlar.size() * d.kayitBoyu;
  ASSERT_EQ(p.kayitSayisi(), d.kayitlar.size());
  ASSERT_EQ(p.boyut(), kayitAlani + metinBaytlari);

  // One byte short of the size holds nothing; the size itself holds it all.
  std::vector<std::uint8_t> tampon(p.boyut() + 8, 0xEE);
  EXPECT_FALSE(p.sigar(nullptr, p.boyut()));
  if (p.boyut() > 0) EXPECT_FALSE(p.sigar(tampon.data(), p.boyut() - 1));
  EXPECT_TRUE(p.sigar(tampon.data(), p.boyut()));

  p.yaz(tampon.data(), [&](std::size_t i, const KayitPaketi::Yerler& yerler) {
    EXPECT_EQ(yerler.size(), d.kayitlar[i].size());
    return Deneme{yerler.size() > 0 ? yerler[0] : nullptr, yerler.size() > 1 ? yerler[1] : nullptr,
                  std::uint32_t(100 + i)};
  });

  // Every text sits behind the records, in order, with its NUL, where its
  // record points; an absent text is a null pointer and takes no room.
  auto* beklenen = reinterpret_cast<WCHAR*>(tampon.data() + kayitAlani);
  for (std::size_t i = 0; i < d.kayitlar.size(); ++i) {
    const Deneme r = oku(tampon.data(), i, d.kayitBoyu);
    EXPECT_EQ(r.sayi, 100 + i);
    WCHAR* const alanlar[2] = {r.ilk, r.ikinci};
    for (std::size_t k = 0; k < 2; ++k) {
      const auto& m = k < d.kayitlar[i].size() ? d.kayitlar[i][k] : std::nullopt;
      if (!m) {
        EXPECT_EQ(alanlar[k], nullptr) << i << "/" << k;
        continue;
      }
      ASSERT_EQ(alanlar[k], beklenen) << i << "/" << k;
      EXPECT_EQ(std::u16string_view(alanlar[k]), *m);
      beklenen += m->size() + 1;
    }
  }
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(beklenen), tampon.data() + p.boyut());
  // Nothing is written past the size.
  for (std::size_t i = p.boyut(); i < tampon.size(); ++i) EXPECT_EQ(tampon[i], 0xEE) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, KayitPaketiTest,
    ::testing::Values(
        Durum{"bos", sizeof(Deneme), {}}, Durum{"metinsiz", sizeof(Deneme), {{}}},
        Durum{"iki_kayit", sizeof(Deneme), {{u"Ofis Lazer", u"USB001"}, {u"Depo", std::nullopt}}},
        Durum{"bos_metin_yer_tutar", sizeof(Deneme), {{u"", u"\u00c7\U0001F5A8"}}},
        Durum{"ilk_metin_yok", sizeof(Deneme), {{std::nullopt, u"x"}, {u"y"}}},
        // A record slot larger than its type: the texts start behind the slots.
        Durum{"genis_kayit", sizeof(Deneme) + 24, {{u"a", u"bc"}, {u"def", u"g"}}}),
    [](const auto& i) { return std::string(i.param.ad); });

}  // namespace
