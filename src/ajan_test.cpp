#include "ajan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "asili_spooler_test_yardimcisi.h"
#include "log.h"
#include "log_yakalayici.h"
#include "spooler_sahte.h"

TEST(HostReddet, OnlyTheAgentsOwnAddressesPass) {
  struct Durum {
    const char* host;  // null: no Host header
    bool reddedilir;
  } durumlar[] = {
      {nullptr, false},
      {"127.0.0.1:9110", false},
      {"localhost:9110", false},
      {"LocalHost:9110", false},
      {"evil.example:9110", true},
      {"localhost", true},
      {"127.0.0.1", true},
      {"127.0.0.1:80", true},
      {"localhost.evil.example:9110", true},
      {"", true},
      {"[::1]:9110", true},
  };
  for (const Durum& d : durumlar) {
    http::Istek i;
    i.yontem = "GET";
    i.yol = "/saglik";
    if (d.host) i.basliklar.emplace_back("Host", d.host);
    i.basliklar.emplace_back("Origin", "http://localhost:3001");
    http::Cevap c;
    EXPECT_EQ(hostReddet(c, i), d.reddedilir) << (d.host ? d.host : "(none)");
    if (d.reddedilir) {
      EXPECT_EQ(c.durum, 403u);
      ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr);
      EXPECT_EQ(*c.baslik("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(c.govde, "{\"hata\":\"izin verilmeyen Host basligi\"}\n");
    }
  }
}

TEST(AsiliSpooler, TheFrontAnswersWhileTheFakeHoldsEveryPrintAndEachPrintsOnce) {
  // Every OpenPrinterW waits until the test lets the spooler go, as one on
  // an unreachable \\server\queue waits for the network's time-outs.
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Depo"});
  std::mutex m;
  std::condition_variable cv;
  bool serbest = false;
  std::size_t tutulan = 0;
  sahte.kancaKur("OpenPrinterW", [&] {
    std::unique_lock k(m);
    ++tutulan;
    // Waited for in short sleeps, not on the condition alone: under Wine a
    // thread in a wait that never enters the wineserver (a condition
    // variable) can hold up I/O that thread started earlier, which a thread
    // hung in a real spooler call (a wait in the system) does not.
    while (!cv.wait_for(k, std::chrono::milliseconds(5), [&] { return serbest; })) {
    }
  });
  std::vector<std::string> etiketler;
  for (int i = 0; i < 300; ++i) etiketler.push_back("^XA^FDetiket " + std::to_string(i) + "^FS^XZ");

  asili_spooler::asiliykenSina(
      sahte.tablo(), "Depo", etiketler,
      [&] {
        std::lock_guard k(m);
        return tutulan;
      },
      [&] {
        std::lock_guard k(m);
        serbest = true;
        cv.notify_all();
      });
  sahte.kancaKur("OpenPrinterW", {});

  std::vector<std::string> basilan;
  for (const SahteSpooler::Is& is : sahte.isler()) basilan.push_back(is.bayt);
  std::sort(basilan.begin(), basilan.end());
  std::sort(etiketler.begin(), etiketler.end());
  EXPECT_EQ(basilan, etiketler) << "a print was lost or printed twice";
}

namespace {

/// The agent's router over the fake spooler, with a caller lookup that
/// answers `kim` and counts its calls; the log's lines are kept.
struct ArayanDenemesi {
  SahteSpooler sahte;
  YazdirmaKaydi kayit;
  arayan::Sonuc sonuc;
  int sorgular = 0;
  LogYakalayici log;
  http::Yonlendirici y;

  explicit ArayanDenemesi(arayan::Sonuc s)
      : sonuc(std::move(s)),
        y(yonlendiriciKur(sahte.tablo(), kayit, [this](arayan::Uc istemci, arayan::Uc ajan) {
          ++sorgular;
          EXPECT_EQ(istemci, (arayan::Uc{0x7F000001, 50000}));
          EXPECT_EQ(ajan, (arayan::Uc{0x7F000001, 9110}));
          return sonuc;
        })) {
    sahte.yazicilariAyarla({"Zebra_Depo"});
  }
  /// Each line's message, without its date and time and its line feed.
  std::vector<std::string> satirlar() const {
    std::vector<std::string> v;
    for (const std::string& s : log.satirlar()) v.push_back(s.substr(20, s.size() - 21));
    return v;
  }

  http::Cevap iste(const http::Baglanti& b, const char* yontem, const char* yol,
                   std::string govde = {}) {
    http::Istek i;
    i.yontem = yontem;
    i.yol = yol;
    i.basliklar = {{"Host", "127.0.0.1:9110"}, {"Origin", "http://localhost:3001"}};
    if (!govde.empty()) i.basliklar.emplace_back("Content-Type", "application/json");
    i.govde = std::move(govde);
    i.baglanti = &b;
    http::Cevap c;
    y.isle(c, i);
    return c;
  }
};

http::Baglanti baglanti() {
  http::Baglanti b;
  b.yerelAdres = b.uzakAdres = 0x7F000001;
  b.yerelPort = 9110;
  b.uzakPort = 50000;
  return b;
}

}  // namespace

TEST(BaskaOturum, EveryPathButAPreflightIsRefusedAndNothingPrints) {
  ArayanDenemesi d({arayan::Kim::baska, "kullanici 1001"});
  const http::Baglanti b = baglanti();
  struct Durum {
    const char* yontem;
    const char* yol;
    const char* govde;
  } durumlar[] = {
      {"GET", "/saglik", ""},
      {"POST", "/yazdir", R"({"zpl":"^XA^XZ"})"},
      {"POST", "/test", R"({"en":50,"boy":40})"},
      {"GET", "/isler/1", ""},
      {"GET", "/yazicilar", ""},
      {"GET", "/yok", ""},         // the router's 404 is not reached
      {"GET", "//saglik", ""},     // nor its redirect
      {"options", "/saglik", ""},  // not a preflight: the method is case-sensitive
  };
  for (const Durum& r : durumlar) {
    const http::Cevap c = d.iste(b, r.yontem, r.yol, r.govde);
    EXPECT_EQ(c.durum, 403u) << r.yol;
    EXPECT_EQ(c.govde, "{\"hata\":\"ajan baska bir kullanicinin oturumunda calisiyor\"}\n")
        << r.yol;
    ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr) << r.yol;
    EXPECT_EQ(*c.baslik("Access-Control-Allow-Origin"), "http://localhost:3001");
    ASSERT_NE(c.baslik("Access-Control-Allow-Methods"), nullptr) << r.yol;
    EXPECT_EQ(*c.baslik("Content-Type"), "application/json; charset=utf-8");
  }
  // A preflight is answered as ever.
  EXPECT_EQ(d.iste(b, "OPTIONS", "/yazdir").durum, 204u);
  EXPECT_TRUE(d.sahte.isler().empty());
  // One lookup and one log line for the connection, however many requests.
  EXPECT_EQ(d.sorgular, 1);
  ASSERT_EQ(d.satirlar().size(), 1u);
  EXPECT_EQ(d.satirlar()[0],
            "baska bir kullanicinin istegi reddedildi (kullanici 1001): GET /saglik");
  // A second connection is looked up and logged afresh.
  const http::Baglanti b2 = baglanti();
  EXPECT_EQ(d.iste(b2, "GET", "/yazicilar").durum, 403u);
  EXPECT_EQ(d.sorgular, 2);
  EXPECT_EQ(d.satirlar().size(), 2u);
}

TEST(BaskaOturum, TheOwnCallerAndAnUntellableOneAreServed) {
  struct Durum {
    arayan::Kim kim;
    const char* ayrinti;
    std::vector<std::string> satirlar;  // after two connections
  } durumlar[] = {
      {arayan::Kim::ayni, "", {}},
      // Logged once, not once per connection.
      {arayan::Kim::belirsiz,
       "baglantinin satiri yok",
       {"arayan belirlenemedi, istekler sunuluyor: baglantinin satiri yok"}},
  };
  for (const Durum& r : durumlar) {
    ArayanDenemesi d({r.kim, r.ayrinti});
    for (int n = 0; n < 2; ++n) {
      const http::Baglanti b = baglanti();
      EXPECT_EQ(d.iste(b, "GET", "/saglik").durum, 200u);
      const http::Cevap c = d.iste(b, "POST", "/yazdir", R"({"zpl":"^XA^XZ"})");
      EXPECT_EQ(c.durum, 200u) << c.govde;
      EXPECT_EQ(d.iste(b, "GET", "/yok").durum, 404u);
    }
    EXPECT_EQ(d.sorgular, 2);
    EXPECT_EQ(d.sahte.isler().size(), 2u);
    std::vector<std::string> satirlar;
    for (const auto& s : d.satirlar())
      if (s.find("arayan") != std::string::npos || s.find("reddedildi") != std::string::npos)
        satirlar.push_back(s);
    EXPECT_EQ(satirlar, r.satirlar);
  }
}

TEST(BaskaOturum, ARequestWithoutAConnectionIsNotLookedUp) {
  ArayanDenemesi d({arayan::Kim::baska, "kullanici 1001"});
  http::Istek i;
  i.yontem = "GET";
  i.yol = "/saglik";
  http::Cevap c;
  d.y.isle(c, i);
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(d.sorgular, 0);
}
