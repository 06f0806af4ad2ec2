#include "tekrar_anahtari.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Karar = TekrarTablosu::Karar;
using Saat = TekrarTablosu::Saat;

TekrarTablosu::Parmakizi parmakizi(unsigned char b) {
  TekrarTablosu::Parmakizi p{};
  p.fill(b);
  return p;
}

TEST(TekrarAnahtari, AcceptsOnlyValidKeys) {
  const std::pair<std::string, bool> durumlar[] = {
      {"a", true},
      {"6f1c2a0e-5d7b-4c55-9d3e-2b7a1f0c9e41", true},
      {std::string(255, 'k'), true},
      {"!~", true},
      {"", false},
      {std::string(256, 'k'), false},
      {"a b", false},
      {"a\tb", false},
      {"\x7f", false},
      {"\xc3\xa7", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& [anahtar, gecerli] : durumlar)
    EXPECT_EQ(tekrarAnahtariGecerli(anahtar), gecerli) << testing::PrintToString(anahtar);
}

TEST(TekrarTablosu, DecidesNewInProgressRetryOrAnotherRequest) {
  TekrarTablosu t;
  const auto t0 = Saat::now();
  EXPECT_EQ(t.basla("k", parmakizi(1), t0).karar, Karar::yeni);
  // While the first is at the spooler, any request with the key waits its turn.
  EXPECT_EQ(t.basla("k", parmakizi(1), t0).karar, Karar::suruyor);
  EXPECT_EQ(t.basla("k", parmakizi(2), t0).karar, Karar::suruyor);
  t.bitir("k", true, "{\"is\":7}\n", "Zebra", 6, t0);

  const auto tekrar = t.basla("k", parmakizi(1), t0 + std::chrono::hours(23));
  EXPECT_EQ(tekrar.karar, Karar::tekrar);
  EXPECT_EQ(tekrar.cevap, "{\"is\":7}\n");
  EXPECT_EQ(tekrar.yazici, "Zebra");
  EXPECT_EQ(tekrar.bayt, 6u);
  EXPECT_EQ(tekrar.durum, 200u);
  EXPECT_EQ(t.basla("k", parmakizi(2), t0).karar, Karar::baskaIstek);
  // Other keys are their own.
  EXPECT_EQ(t.basla("k2", parmakizi(1), t0).karar, Karar::yeni);
}

TEST(TekrarTablosu, AFailedRequestIsNotKept) {
  TekrarTablosu t;
  const auto t0 = Saat::now();
  ASSERT_EQ(t.basla("k", parmakizi(1), t0).karar, Karar::yeni);
  t.bitir("k", false, "", "", 0, t0);
  EXPECT_EQ(t.boyut(), 0u);
  // A retry with the same key tries again, even with another body.
  EXPECT_EQ(t.basla("k", parmakizi(2), t0).karar, Karar::yeni);
}

TEST(TekrarTablosu, AKeptErrorReplyComesBackWithItsStatus) {
  // A print whose outcome is not known yet is kept with its 500.
  TekrarTablosu t;
  const auto t0 = Saat::now();
  ASSERT_EQ(t.basla("k", parmakizi(1), t0).karar, Karar::yeni);
  t.bitir("k", true, "{\"hata\":\"x\",\"is\":3}\n", "Zebra", 6, t0, 500);
  const auto tekrar = t.basla("k", parmakizi(1), t0);
  EXPECT_EQ(tekrar.karar, Karar::tekrar);
  EXPECT_EQ(tekrar.durum, 500u);
  EXPECT_EQ(tekrar.cevap, "{\"hata\":\"x\",\"is\":3}\n");
  EXPECT_EQ(t.basla("k", parmakizi(2), t0).karar, Karar::baskaIstek);
}

TEST(TekrarTablosu, AKeyIsForgottenAfterTwentyFourHours) {
  TekrarTablosu t;
  const auto t0 = Saat::now();
  t.basla("k", parmakizi(1), t0);
  t.bitir("k", true, "cevap", "Zebra", 1, t0);
  EXPECT_EQ(t.basla("k", parmakizi(2), t0 + TekrarTablosu::omur - std::chrono::seconds(1)).karar,
            Karar::baskaIstek);
  EXPECT_EQ(t.basla("k", parmakizi(2), t0 + TekrarTablosu::omur).karar, Karar::yeni);
}

TEST(TekrarTablosu, AtTheLimitTheOldestGoes) {
  TekrarTablosu t;
  const auto t0 = Saat::now();
  for (std::size_t n = 0; n <= TekrarTablosu::sinir; ++n) {
    const std::string k = "k" + std::to_string(n);
    ASSERT_EQ(t.basla(k, parmakizi(1), t0).karar, Karar::yeni);
    t.bitir(k, true, "cevap", "Zebra", 1, t0 + std::chrono::seconds(n));
  }
  EXPECT_EQ(t.boyut(), TekrarTablosu::sinir);
  const auto son = t0 + std::chrono::hours(1);
  EXPECT_EQ(t.basla("k0", parmakizi(1), son).karar, Karar::yeni);  // the oldest went
  EXPECT_EQ(t.basla("k1", parmakizi(1), son).karar, Karar::tekrar);
  EXPECT_EQ(t.basla("k" + std::to_string(TekrarTablosu::sinir), parmakizi(1), son).karar,
            Karar::tekrar);
}

}  // namespace
