#include "ajan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "asili_spooler_test_yardimcisi.h"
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
