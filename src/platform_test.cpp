// The platform layer's file moves that both systems share a contract for.
#include <gtest/gtest.h>

#include <string>

#include "guncelle_test_yardimcisi.h"
#include "platform.h"

namespace {

using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;
using guncelle_test::GeciciDizin;
using guncelle_test::varMi;

// Undoing a swap whose new build proved unusable: the previous build comes
// back, the new one is kept at ".bozuk", and the executable path never
// stands empty, also when there is nothing to put back.
struct GeriKoymaDurumu {
  const char* ad;
  bool eskiVar;
  const char* eskiBozuk;  // a leftover ".bozuk"; empty: none
  bool basarili;
  const char* exeSonra;
  const char* bozukSonra;  // empty: absent
};

class OncekiniGeriKoy : public ::testing::TestWithParam<GeriKoymaDurumu> {};

TEST_P(OncekiniGeriKoy, TheExePathIsNeverLeftEmpty) {
  const GeriKoymaDurumu& d = GetParam();
  GeciciDizin dizin;
  const std::string exe = dizin / "ajan.exe";
  dosyaYaz(exe, "yeni");
  if (d.eskiVar) dosyaYaz(exe + ".eski", "onceki");
  if (*d.eskiBozuk) dosyaYaz(exe + ".bozuk", d.eskiBozuk);
  std::string hata;
  EXPECT_EQ(platform::oncekiniGeriKoy(exe, exe + ".eski", exe + ".bozuk", &hata), d.basarili)
      << hata;
  EXPECT_EQ(hata.empty(), d.basarili) << hata;
  EXPECT_EQ(dosyaOku(exe), d.exeSonra);
  EXPECT_FALSE(varMi(exe + ".eski"));
  if (*d.bozukSonra) {
    EXPECT_EQ(dosyaOku(exe + ".bozuk"), d.bozukSonra);
  } else {
    EXPECT_FALSE(varMi(exe + ".bozuk"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, OncekiniGeriKoy,
    ::testing::Values(GeriKoymaDurumu{"OncekiGeriGelir", true, "", true, "onceki", "yeni"},
                      GeriKoymaDurumu{"EskiBozukYerineGecer", true, "daha once", true, "onceki",
                                      "yeni"},
                      // Nothing to put back: the new build stays where it is.
                      GeriKoymaDurumu{"OncekiYoksaYeniKalir", false, "", false, "yeni", ""}),
    [](const ::testing::TestParamInfo<GeriKoymaDurumu>& i) { return std::string(i.param.ad); });

}  // namespace
