#include "log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "guncelle_test_yardimcisi.h"
#include "platform.h"
#include "platform_bilgisi.h"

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

// ---- The log file: its owner and its size ------------------------------------

using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;

// Control bytes and DEL are escaped; every other byte, UTF-8 or not, stays.
// Plain bytes are passed over sixteen at a time, so every byte is tried at
// every place within and around a block.
TEST(LogKacisi, ControlBytesEscapedAnywhereOtherBytesKept) {
  for (int b = 0; b < 256; ++b) {
    std::string kacis(1, static_cast<char>(b));
    if (b == '\n') {
      kacis = "\\n";
    } else if (b == '\r') {
      kacis = "\\r";
    } else if (b == '\t') {
      kacis = "\\t";
    } else if (b < 0x20 || b == 0x7F) {
      static constexpr char rakam[] = "0123456789abcdef";
      kacis = std::string("\\x") + rakam[b >> 4] + rakam[b & 15];
    }
    for (std::size_t yer = 0; yer < 33; ++yer) {
      std::string girdi(33, 'e');
      girdi[yer] = static_cast<char>(b);
      ASSERT_EQ(logKacisi(girdi), std::string(yer, 'e') + kacis + std::string(32 - yer, 'e'))
          << "byte " << b << " at " << yer;
    }
  }
  // Appending keeps what stands before.
  std::string satir = "on ";
  logKacisiEkle(satir, "a\nb");
  EXPECT_EQ(satir, "on a\\nb");
}

TEST(LogDosyasi, FirstOpenOwnsTheFileAndAnotherOpenWaitsForIt) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  std::optional<LogDosyasi> calisan = LogDosyasi::ac(yol);
  ASSERT_TRUE(calisan.has_value());
  EXPECT_TRUE(calisan->sahip());
  EXPECT_FALSE(calisan->baskasinda());

  // A second copy's open: the same file, another holder of the lock.
  std::optional<LogDosyasi> ikinci = LogDosyasi::ac(yol);
  ASSERT_TRUE(ikinci.has_value());
  EXPECT_FALSE(ikinci->sahip());
  EXPECT_TRUE(ikinci->baskasinda());
  EXPECT_FALSE(ikinci->sahiplen());

  // Both append to the one file.
  EXPECT_TRUE(calisan->yaz("bir\n"));
  EXPECT_TRUE(ikinci->yaz("iki\n"));
  EXPECT_EQ(dosyaOku(yol), "bir\niki\n");

  // Once the owner has closed it (the predecessor of an update has ended),
  // the other copy takes it over.
  calisan.reset();
  EXPECT_TRUE(ikinci->sahiplen());
  EXPECT_TRUE(ikinci->sahip());
  EXPECT_FALSE(ikinci->baskasinda());
}

TEST(LogDosyasi, SizeRuleAtOpenOnlyForTheOwner) {
  struct Durum {
    std::uint64_t boyut;
    bool baskasiTutuyor;
    bool bosalir;
  };
  const Durum durumlar[] = {
      {logSiniri, false, false},
      {logSiniri + 1, false, true},
      {logSiniri + 1, true, false},
      {10, false, false},
  };
  for (const Durum& c : durumlar) {
    guncelle_test::GeciciDizin d;
    const std::string yol = d / "ajan.log";
    // The running agent opened the log before it grew.
    std::optional<LogDosyasi> calisan;
    if (c.baskasiTutuyor) calisan = LogDosyasi::ac(yol);
    dosyaYaz(yol, std::string(c.boyut, 'x'));
    std::optional<LogDosyasi> l = LogDosyasi::ac(yol);
    ASSERT_TRUE(l.has_value());
    const std::string ad = std::to_string(c.boyut) + (c.baskasiTutuyor ? " tutulurken" : "");
    EXPECT_EQ(l->sahip(), !c.baskasiTutuyor) << ad;
    EXPECT_EQ(std::filesystem::file_size(yol), c.bosalir ? 0u : c.boyut) << ad;
  }
}

TEST(LogDosyasi, OwnerStartsAFileOverTheLimitAfreshBeforeALine) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  std::optional<LogDosyasi> calisan = LogDosyasi::ac(yol);
  std::optional<LogDosyasi> ikinci = LogDosyasi::ac(yol);
  ASSERT_TRUE(calisan && ikinci);

  // Up to the limit the file grows; a line that finds it at the limit is
  // still appended (a log of exactly the limit is kept, as at start).
  const std::string dolgu(logSiniri - 4, 'x');
  ASSERT_TRUE(calisan->yaz(dolgu));
  ASSERT_TRUE(calisan->yaz("abc\n"));
  EXPECT_EQ(std::filesystem::file_size(yol), logSiniri);
  ASSERT_TRUE(calisan->yaz("ust\n"));
  EXPECT_EQ(std::filesystem::file_size(yol), logSiniri + 4);

  // Another copy never cuts the owner's file, however large.
  ASSERT_TRUE(ikinci->yaz("ikinci kopya\n"));
  EXPECT_EQ(std::filesystem::file_size(yol), logSiniri + 17);

  // The owner's next line starts it afresh, and the next ones follow it.
  ASSERT_TRUE(calisan->yaz("yeni bas\n"));
  ASSERT_TRUE(ikinci->yaz("sonra\n"));
  ASSERT_TRUE(calisan->yaz("devam\n"));
  EXPECT_EQ(dosyaOku(yol), "yeni bas\nsonra\ndevam\n");
}

TEST(LogDosyasi, AnOpenLogCannotBeRemovedOnWindows) {
  if (!platform::windowsYapisi())
    GTEST_SKIP()
        << "Linux removes an open file; there the owner's lock keeps other copies from trying";
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  {
    std::optional<LogDosyasi> l = LogDosyasi::ac(yol);
    ASSERT_TRUE(l.has_value());
    EXPECT_FALSE(platform::dosyaSil(yol));
    EXPECT_TRUE(std::filesystem::exists(yol));
    // A second open for the successor still works while it is held.
    EXPECT_TRUE(LogDosyasi::ac(yol).has_value());
  }
  EXPECT_TRUE(platform::dosyaSil(yol));
}

TEST(LogDosyasi, UnopenablePathGivesNothing) {
  guncelle_test::GeciciDizin d;
  std::filesystem::create_directory(d / "ajan.log");
  EXPECT_FALSE(LogDosyasi::ac(d / "ajan.log").has_value());
}
