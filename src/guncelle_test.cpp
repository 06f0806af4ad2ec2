#include "guncelle.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "platform.h"

TEST(LogSatiri, HeaderThenMessageThenOneLineFeed) {
  const std::time_t t = 1700000000;
  platform::YerelZaman z = platform::yerelZaman(t);
  char baslik[64];
  std::snprintf(baslik, sizeof baslik, "%04d/%02d/%02d %02d:%02d:%02d ", z.tm.tm_year + 1900,
                z.tm.tm_mon + 1, z.tm.tm_mday, z.tm.tm_hour, z.tm.tm_min, z.tm.tm_sec);
  struct Durum {
    std::string mesaj, beklenen;
  } durumlar[] = {
      {"ajan basladi", std::string(baslik) + "ajan basladi\n"},
      {"satir sonu var\n", std::string(baslik) + "satir sonu var\n"},
      {"", std::string(baslik) + "\n"},
      {"iki\n\n", std::string(baslik) + "iki\n\n"},
      {"cr yok\r", std::string(baslik) + "cr yok\r\n"},
  };
  for (const Durum& d : durumlar) EXPECT_EQ(logSatiri(d.mesaj, t), d.beklenen);
}

TEST(KontrolYaz, StatusLineHasMinuteStampAndLogLineHasPrefix) {
  std::vector<std::string> satirlar;
  logYakalayiciKoy([&](std::string_view s) { satirlar.emplace_back(s); });
  kontrolYaz("kapali");
  logYakalayiciKoy({});

  EXPECT_TRUE(std::regex_match(sonKontrol(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d kapali)")))
      << sonKontrol();
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      satirlar[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d guncelleme: kapali\n)")))
      << satirlar[0];
}

TEST(KontrolYaz, ConcurrentWritersAndReadersSeeWholeTexts) {
  std::vector<std::string> satirlar;
  logYakalayiciKoy([&](std::string_view s) { satirlar.emplace_back(s); });
  // A reader may run before any writer: it then sees this text.
  kontrolYaz(std::string(50, 'a'));
  satirlar.clear();
  std::vector<std::thread> isler;
  for (int i = 0; i < 4; ++i)
    isler.emplace_back([i] {
      for (int j = 0; j < 200; ++j) kontrolYaz(std::string(50, static_cast<char>('a' + i)));
    });
  for (int i = 0; i < 2; ++i)
    isler.emplace_back([] {
      for (int j = 0; j < 400; ++j) {
        std::string s = sonKontrol();
        ASSERT_TRUE(std::regex_match(s, std::regex(R"(.{16} (a{50}|b{50}|c{50}|d{50}))"))) << s;
      }
    });
  for (auto& t : isler) t.join();
  logYakalayiciKoy({});
  ASSERT_EQ(satirlar.size(), 800u);
  for (const std::string& s : satirlar)
    ASSERT_TRUE(std::regex_match(s, std::regex(R"(.{20}guncelleme: (a{50}|b{50}|c{50}|d{50})\n)")))
        << s;
}
