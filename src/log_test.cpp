#include "log.h"

#include <gtest/gtest.h>

#include <cstdio>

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
