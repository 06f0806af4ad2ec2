#include "guncelle.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

#include "log.h"
#include "log_yakalayici.h"

TEST(KontrolYaz, StatusLineHasMinuteStampAndLogLineHasPrefix) {
  LogYakalayici log;
  kontrolYaz("kapali");
  log.birak();
  const std::vector<std::string> satirlar = log.satirlar();

  EXPECT_TRUE(std::regex_match(sonKontrol(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d kapali)")))
      << sonKontrol();
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_TRUE(std::regex_match(
      satirlar[0], std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d guncelleme: kapali\n)")))
      << satirlar[0];
}

TEST(KontrolYaz, ConcurrentWritersAndReadersSeeWholeTexts) {
  LogYakalayici log;
  // A reader may run before any writer: it then sees this text.
  kontrolYaz(std::string(50, 'a'));
  const std::size_t once = log.satirlar().size();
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
  log.birak();
  std::vector<std::string> satirlar = log.satirlar();
  satirlar.erase(satirlar.begin(), satirlar.begin() + static_cast<std::ptrdiff_t>(once));
  ASSERT_EQ(satirlar.size(), 800u);
  for (const std::string& s : satirlar)
    ASSERT_TRUE(std::regex_match(s, std::regex(R"(.{20}guncelleme: (a{50}|b{50}|c{50}|d{50})\n)")))
        << s;
}
