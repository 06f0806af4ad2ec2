#include "guncelle_istemci.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "guncelle_test_yardimcisi.h"
#include "indirme_dosyasi.h"

namespace {

using guncelle_istemci::Istemci;
using guncelle_istemci::Sonuc;
using namespace std::chrono_literals;

using Ortam = std::map<std::string, std::string>;

std::function<std::string(const char*)> ortamdan(const Ortam& o) {
  return [o](const char* ad) {
    auto i = o.find(ad);
    return i == o.end() ? std::string() : i->second;
  };
}

struct VekilDurumu {
  const char* adres;
  Ortam ortam;
  const char* beklenen;
};

TEST(VekilSec, ChoosesFromTheEnvironmentsVariables) {
  const VekilDurumu durumlar[] = {
      {"https://mes.example.com/mes/ajan/", {}, ""},
      {"https://mes.example.com/", {{"HTTPS_PROXY", "http://p:3128"}}, "http://p:3128"},
      {"https://mes.example.com/", {{"https_proxy", "p2:8080"}}, "p2:8080"},
      {"https://mes.example.com/",
       {{"HTTPS_PROXY", "http://buyuk:1"}, {"https_proxy", "http://kucuk:1"}},
       "http://buyuk:1"},
      {"https://mes.example.com/", {{"HTTP_PROXY", "http://p:3128"}}, ""},
      {"http://mes.example.com/", {{"HTTP_PROXY", "http://p:3128"}}, "http://p:3128"},
      {"http://mes.example.com/", {{"http_proxy", "http://p:3128"}}, "http://p:3128"},
      {"http://mes.example.com/", {{"HTTPS_PROXY", "http://p:3128"}}, ""},
      {"https://h/", {{"HTTPS_PROXY", ""}, {"https_proxy", "http://kucuk:1"}}, "http://kucuk:1"},
      {"https://h/", {{"HTTPS_PROXY", "  "}}, ""},
      // NO_PROXY: a domain names itself and its subdomains, a leading dot
      // only the subdomains; a port narrows an entry; "*" names all.
      {"https://mes.example.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "example.com"}}, ""},
      {"https://example.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "example.com"}}, ""},
      {"https://notexample.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "example.com"}}, "v:1"},
      {"https://example.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", ".example.com"}}, "v:1"},
      {"https://a.example.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", ".example.com"}}, ""},
      {"https://a.example.com/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "*.example.com"}}, ""},
      {"https://a.b/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "*"}}, ""},
      {"https://localhost:8443/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "foo , localhost"}}, ""},
      {"https://LOCALHOST/", {{"HTTPS_PROXY", "v:1"}, {"no_proxy", "Localhost"}}, ""},
      {"https://localhost:8443/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "localhost:8443"}}, ""},
      {"https://localhost/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "localhost:8443"}}, "v:1"},
      {"https://localhost/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "localhost:443"}}, ""},
      {"https://10.1.2.3/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "10.1.2.3"}}, ""},
      {"https://10.1.2.33/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "10.1.2.3"}}, "v:1"},
      {"https://u:p@h.example/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", "h.example"}}, ""},
      {"https://h/", {{"HTTPS_PROXY", "v:1"}, {"NO_PROXY", ",,"}}, "v:1"},
  };
  for (const VekilDurumu& d : durumlar)
    EXPECT_EQ(guncelle_istemci::vekilSec(d.adres, ortamdan(d.ortam)), d.beklenen) << d.adres;
}

TEST(AdresCoz, ResolvesTheNextAddressFromALocationHeader) {
  const struct {
    const char* taban;
    const char* konum;
    const char* beklenen;
  } durumlar[] = {
      {"https://h:1/a/b/surum.txt", "/x/y", "https://h:1/x/y"},
      {"https://h/a/b", "https://o:2/p?q", "https://o:2/p?q"},
      {"https://h/a/b", "HTTP://o/", "HTTP://o/"},
      {"https://h/a/b?q", "c", "https://h/a/c"},
      {"https://h/a/", "c/d", "https://h/a/c/d"},
      {"https://h/a/b", "//o/p", "https://o/p"},
      {"https://h", "x", "https://h/x"},
      {"https://h/a/b", "?q=1", "https://h/a/b?q=1"},
      {"https://h/a/b", "/p?u=http://x/", "https://h/p?u=http://x/"},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(guncelle_istemci::adresCoz(d.taban, d.konum), d.beklenen)
        << d.taban << " + " << d.konum;
}

/// Reads a whole reply with a client of `sinir`.
struct Alinan {
  Sonuc sonuc;
  std::string govde;
  std::chrono::steady_clock::duration sure;
};

Alinan al(const std::string& adres, std::chrono::milliseconds sinir = 30s,
          const Ortam* ortam = nullptr) {
  Alinan a;
  Istemci istemci(sinir);
  if (ortam) istemci.ortamKoy(ortamdan(*ortam));
  const auto bas = std::chrono::steady_clock::now();
  a.sonuc = istemci.al(adres, {{}, [&](const char* v, std::size_t n) {
                                 a.govde.append(v, n);
                                 return true;
                               }});
  a.sure = std::chrono::steady_clock::now() - bas;
  return a;
}

std::string senaryo(const std::string& ad, const std::string& dosya) {
  return guncelle_test::sunucu() + "/s/" + ad + "/" + guncelle_test::yeniEtiket() + "/" + dosya;
}

TEST(GuncelleIstemci, NineRedirectsAreFollowedTheTenthIsAnError) {
  TEST_SUNUCUSU_GEREKIR();
  const std::string yol = "/s/esit/" + guncelle_test::yeniEtiket() + "/surum.txt";
  for (int n : {1, 2, 9}) {
    Alinan a = al(guncelle_test::sunucu() + "/zincir/" + std::to_string(n) + yol);
    EXPECT_TRUE(a.sonuc.ulasti) << n << ": " << a.sonuc.hata;
    EXPECT_EQ(a.sonuc.durum, 200) << n;
    EXPECT_EQ(a.govde, "2.1\n") << n;
  }
  for (int n : {10, 11}) {
    Alinan a = al(guncelle_test::sunucu() + "/zincir/" + std::to_string(n) + yol);
    EXPECT_FALSE(a.sonuc.ulasti) << n;
    EXPECT_NE(a.sonuc.hata.find("10. yonlendirmede"), std::string::npos) << a.sonuc.hata;
    EXPECT_EQ(a.govde, "");
  }
}

TEST(GuncelleIstemci, ARedirectToAnHttpAddressIsNotFollowed) {
  TEST_SUNUCUSU_GEREKIR();
  // The plain-http port behind the redirect would answer 200 with the body.
  const std::string etiket = guncelle_test::yeniEtiket();
  const std::string yol = "/s/surum_duz/" + etiket + "/surum.txt";
  Alinan a = al(guncelle_test::sunucu() + yol);
  EXPECT_FALSE(a.sonuc.ulasti);
  EXPECT_EQ(a.govde, "");
  EXPECT_NE(a.sonuc.hata.find("https olmayan adrese yonlendirme reddedildi: http://127.0.0.1:"),
            std::string::npos)
      << a.sonuc.hata;
  const std::string kayit = guncelle_test::sunucu() + "/duz_kayit/s/surum_duz/" + etiket;
  EXPECT_EQ(guncelle_test::hepsiniAl(kayit), "[]");
  // The same redirect after https hops of a chain.
  a = al(guncelle_test::sunucu() + "/zincir/3" + yol);
  EXPECT_FALSE(a.sonuc.ulasti);
  EXPECT_NE(a.sonuc.hata.find("yonlendirme reddedildi"), std::string::npos) << a.sonuc.hata;
}

TEST(GuncelleIstemci, GzipIsOfferedAndDecoded) {
  TEST_SUNUCUSU_GEREKIR();
  // The server answers gzip-encoded only when gzip is offered, else with other bytes.
  EXPECT_EQ(al(senaryo("gzip", "surum.txt")).govde, "2.2");
  Alinan a = al(senaryo("gzip", indirme::sunucuDosyasi));
  EXPECT_EQ(a.sonuc.hata, "");
  EXPECT_EQ(a.govde, std::string(indirme::programBasi) + std::string(2 * 1024 * 1024, '\0'));
}

TEST(GuncelleIstemci, GivesTheStatusCodeAndTheBody) {
  TEST_SUNUCUSU_GEREKIR();
  Alinan a = al(senaryo("yok", "surum.txt"));
  EXPECT_TRUE(a.sonuc.ulasti);
  EXPECT_EQ(a.sonuc.durum, 404);
  EXPECT_EQ(a.govde, "yok\n");
  a = al(senaryo("buyuk", indirme::sunucuDosyasi));
  EXPECT_EQ(a.sonuc.durum, 200);
  EXPECT_EQ(a.sonuc.hata, "");
  EXPECT_EQ(a.govde.size(), 3u * 1024 * 1024 + 5);
}

TEST(GuncelleIstemci, TheCallerCanStopTheReading) {
  TEST_SUNUCUSU_GEREKIR();
  Istemci istemci(30s);
  std::size_t parca = 0;
  Sonuc s = istemci.al(senaryo("buyuk", indirme::sunucuDosyasi),
                       {{}, [&](const char*, std::size_t) { return ++parca < 2; }});
  EXPECT_TRUE(s.ulasti);
  EXPECT_EQ(s.hata, "");
  EXPECT_EQ(parca, 2u);

  bool govdeGeldi = false;
  int gorulen = 0;
  s = istemci.al(senaryo("indirme500", indirme::sunucuDosyasi),
                 {[&](int durum) {
                    gorulen = durum;
                    return false;
                  },
                  [&](const char*, std::size_t) { return govdeGeldi = true; }});
  EXPECT_TRUE(s.ulasti);
  EXPECT_EQ(s.durum, 500);
  EXPECT_EQ(gorulen, 500);
  EXPECT_FALSE(govdeGeldi);
}

TEST(GuncelleIstemci, TheTimeLimitCoversTheWholeExchange) {
  TEST_SUNUCUSU_GEREKIR();
  // No header within the limit.
  Alinan a = al(senaryo("yavas", "surum.txt"), 2s);
  EXPECT_FALSE(a.sonuc.ulasti);
  EXPECT_LT(a.sure, 15s);
  // The body stops after 100000 bytes.
  a = al(senaryo("duran", indirme::sunucuDosyasi), 2s);
  EXPECT_TRUE(a.sonuc.ulasti);
  EXPECT_EQ(a.sonuc.durum, 200);
  EXPECT_NE(a.sonuc.hata, "");
  EXPECT_EQ(a.govde.size(), 100000u);
  EXPECT_LT(a.sure, 15s);
  // A byte every quarter second: no single read waits long, the whole does.
  a = al(senaryo("damla", indirme::sunucuDosyasi), 2s);
  EXPECT_TRUE(a.sonuc.ulasti);
  EXPECT_NE(a.sonuc.hata, "");
  EXPECT_GT(a.govde.size(), 0u);
  EXPECT_LT(a.govde.size(), 100u);
  EXPECT_LT(a.sure, 15s);
}

TEST(GuncelleIstemci, AgainstAServerThatNeverShakesHandsItEndsAtTheLimit) {
  // The connection is taken and the TLS handshake never completes, though
  // each read gets a byte in time: the limit ends the attempt, whatever each
  // step's own timeout would allow.
  guncelle_test::DamlaSunucu damla;
  const std::string adres = damla.adres() + "/surum.txt";
  for (const auto sinir : {1s, 3s}) {
    Alinan a = al(adres, sinir);
    EXPECT_FALSE(a.sonuc.ulasti) << sinir.count();
    EXPECT_EQ(a.sonuc.hata.rfind("GET " + adres + ": ", 0), 0u) << a.sonuc.hata;
    EXPECT_LT(a.sure, sinir + 2s)
        << sinir.count()
        << " s: " << std::chrono::duration_cast<std::chrono::milliseconds>(a.sure).count() << " ms";
  }
}

TEST(GuncelleIstemci, AnUntrustedCertificateOrAClosedPortIsUnreachable) {
  TEST_SUNUCUSU_GEREKIR();
  Alinan a = al(guncelle_test::yabanciSunucu() + "/s/esit/x/surum.txt");
  EXPECT_FALSE(a.sonuc.ulasti);
  EXPECT_EQ(a.govde, "");
  EXPECT_EQ(a.sonuc.hata.rfind("GET " + guncelle_test::yabanciSunucu(), 0), 0u) << a.sonuc.hata;
  a = al("https://localhost:1/surum.txt");
  EXPECT_FALSE(a.sonuc.ulasti);
  EXPECT_EQ(a.sonuc.hata.rfind("GET https://localhost:1/surum.txt: ", 0), 0u) << a.sonuc.hata;
}

TEST(GuncelleIstemci, TheProxyComesOnlyFromTheEnvironment) {
  TEST_SUNUCUSU_GEREKIR();
  const std::string kayit = guncelle_test::sunucu() + "/vekil_kaydi";
  const auto tunelSayisi = [&] {
    const std::string j = guncelle_test::hepsiniAl(kayit);
    std::size_t n = 0;
    for (std::size_t i = 0; (i = j.find("localhost:", i)) != std::string::npos; ++i) ++n;
    return n;
  };
  const std::size_t once = tunelSayisi();
  Ortam vekilli{{"HTTPS_PROXY", guncelle_test::vekil()}};
  Alinan a = al(senaryo("esit", "surum.txt"), 30s, &vekilli);
  EXPECT_EQ(a.govde, "2.1\n") << a.sonuc.hata;
  EXPECT_EQ(tunelSayisi(), once + 1);

  Ortam haric{{"https_proxy", guncelle_test::vekil()}, {"no_proxy", "localhost"}};
  a = al(senaryo("esit", "surum.txt"), 30s, &haric);
  EXPECT_EQ(a.govde, "2.1\n");
  EXPECT_EQ(tunelSayisi(), once + 1);

  Ortam olu{{"HTTPS_PROXY", "http://localhost:1"}};
  a = al(senaryo("esit", "surum.txt"), 30s, &olu);
  EXPECT_FALSE(a.sonuc.ulasti);
}

}  // namespace
