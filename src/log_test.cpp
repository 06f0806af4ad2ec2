#include "log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "guncelle_test_yardimcisi.h"
#include "platform.h"
#include "platform_bilgisi.h"

TEST(LogSatiri, IsTheHeaderThenTheMessageThenOneLineFeed) {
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
TEST(LogKacisi, EscapesControlBytesAnywhereAndKeepsOtherBytes) {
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
    // The rule at start keeps no previous generation.
    EXPECT_FALSE(guncelle_test::varMi(yol + ".1")) << ad;
  }
}

namespace {

/// The banner line as a fresh file starts with it: its message after any
/// "YYYY/MM/DD HH:MM:SS " header.
bool afisSatiriMi(std::string_view satir, std::string_view afis) {
  return satir.size() == 20 + afis.size() + 1 && satir.substr(20, afis.size()) == afis &&
         satir.back() == '\n';
}

}  // namespace

// The owner's line that would take the file past the limit moves what the
// file holds to ajan.log.1, replacing an older one, and goes into a fresh
// file after the banner; up to the limit, and into an empty file, lines are
// appended.
TEST(LogDosyasi, OwnersLineThatWouldPassTheLimitStartsANewGeneration) {
  const std::string afis = "Tavrinel Zebra ajani 2.1  http://127.0.0.1:9110";
  struct Durum {
    const char* ad;
    std::uint64_t dolgu;  // bytes in the file before the line
    std::size_t satir;    // the line's length
    bool afisVar;
    bool yeniNesil;
  } durumlar[] = {
      {"ends exactly at the limit", logSiniri - 4, 4, true, false},
      {"one byte past the limit", logSiniri - 4, 5, true, true},
      {"file of exactly the limit", logSiniri, 1, true, true},
      {"no banner known", logSiniri, 1, false, true},
      {"empty file, line larger than the limit", 0, logSiniri + 1, true, false},
  };
  for (const Durum& c : durumlar) {
    guncelle_test::GeciciDizin d;
    const std::string yol = d / "ajan.log";
    dosyaYaz(yol + ".1", "eski nesil\n");
    std::string dolgu(c.dolgu, 'x');
    if (!dolgu.empty()) dolgu.back() = '\n';
    dosyaYaz(yol, dolgu);
    std::optional<LogDosyasi> l = LogDosyasi::ac(yol);
    ASSERT_TRUE(l && l->sahip()) << c.ad;
    std::string satir(c.satir, 's');
    satir.back() = '\n';
    EXPECT_TRUE(l->yaz(satir, c.afisVar ? afis : std::string_view())) << c.ad;
    const std::string simdi = dosyaOku(yol), onceki = dosyaOku(yol + ".1");
    if (!c.yeniNesil) {
      EXPECT_EQ(simdi, dolgu + satir) << c.ad;
      EXPECT_EQ(onceki, "eski nesil\n") << c.ad;
      continue;
    }
    EXPECT_EQ(onceki, dolgu) << c.ad;
    if (c.afisVar) {
      ASSERT_GT(simdi.size(), satir.size()) << c.ad;
      const std::string_view afisSatiri(simdi.data(), simdi.size() - satir.size());
      EXPECT_TRUE(afisSatiriMi(afisSatiri, afis)) << c.ad << ": " << afisSatiri;
      EXPECT_TRUE(simdi.ends_with(satir)) << c.ad;
    } else {
      EXPECT_EQ(simdi, satir) << c.ad;
    }
    // The next lines follow in the fresh file; the previous generation stays.
    EXPECT_TRUE(l->yaz("sonra\n", afis));
    EXPECT_TRUE(dosyaOku(yol).ends_with(satir + "sonra\n")) << c.ad;
    EXPECT_EQ(dosyaOku(yol + ".1"), dolgu) << c.ad;
  }
}

// Another copy appends past the limit and never moves the file; the owner's
// next line moves everything, the other copy's lines too, and both go on in
// the fresh file.
TEST(LogDosyasi, AnotherCopysLinesPastTheLimitMoveWithTheOwnersNext) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  std::optional<LogDosyasi> calisan = LogDosyasi::ac(yol);
  std::optional<LogDosyasi> ikinci = LogDosyasi::ac(yol);
  ASSERT_TRUE(calisan && ikinci && calisan->sahip() && !ikinci->sahip());
  const std::string dolgu = std::string(logSiniri - 1, 'x') + "\n";
  ASSERT_TRUE(calisan->yaz(dolgu, "afis"));
  ASSERT_TRUE(ikinci->yaz("ikinci kopya\n", "afis"));
  EXPECT_EQ(dosyaOku(yol), dolgu + "ikinci kopya\n");
  EXPECT_FALSE(guncelle_test::varMi(yol + ".1"));

  ASSERT_TRUE(calisan->yaz("yeni\n", "afis"));
  ASSERT_TRUE(ikinci->yaz("sonra\n", "afis"));
  EXPECT_EQ(dosyaOku(yol + ".1"), dolgu + "ikinci kopya\n");
  const std::string simdi = dosyaOku(yol);
  ASSERT_GT(simdi.size(), 20u);
  EXPECT_EQ(simdi.substr(20), "afis\nyeni\nsonra\n");
}

// A copy that takes the log over later (an update's successor) empties
// nothing, however large the file: it holds the predecessor's last lines.
TEST(LogDosyasi, LogTakenOverIsKeptAndMovesAtTheNextLine) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  std::optional<LogDosyasi> onceki = LogDosyasi::ac(yol);
  std::optional<LogDosyasi> halef = LogDosyasi::ac(yol);
  ASSERT_TRUE(onceki && halef);
  const std::string dolgu = std::string(logSiniri, 'x') + "\n";
  ASSERT_TRUE(halef->yaz(dolgu));
  onceki.reset();
  ASSERT_TRUE(halef->sahiplen());
  EXPECT_EQ(dosyaOku(yol), dolgu);
  ASSERT_TRUE(halef->yaz("ilk\n"));
  EXPECT_EQ(dosyaOku(yol + ".1"), dolgu);
  EXPECT_EQ(dosyaOku(yol), "ilk\n");
}

// Without a copy of the previous generation nothing is cut: the line is
// appended, and the next one tries again.
TEST(LogDosyasi, PreviousGenerationThatCannotBeWrittenLeavesTheLogWhole) {
  guncelle_test::GeciciDizin d;
  const std::string yol = d / "ajan.log";
  std::filesystem::create_directory(yol + ".1");
  const std::string dolgu = std::string(logSiniri, 'x');
  dosyaYaz(yol, dolgu);
  std::optional<LogDosyasi> l = LogDosyasi::ac(yol);
  ASSERT_TRUE(l && l->sahip());
  EXPECT_TRUE(l->yaz("satir\n", "afis"));
  EXPECT_EQ(dosyaOku(yol), dolgu + "satir\n");
  std::filesystem::remove(yol + ".1");
  EXPECT_TRUE(l->yaz("sonra\n", "afis"));
  EXPECT_EQ(dosyaOku(yol + ".1"), dolgu + "satir\n");
  EXPECT_EQ(dosyaOku(yol).substr(20), "afis\nsonra\n");
}

namespace {

/// The numbers of writer `ad`'s lines "<ad> <n>" in `metin`, in order; every
/// other line must be the banner "afis".
std::vector<int> satirNumaralari(const std::string& metin, char ad, std::string* hata) {
  std::vector<int> d;
  std::size_t i = 0;
  while (i < metin.size()) {
    const std::size_t son = metin.find('\n', i);
    if (son == std::string::npos) {
      *hata += "unterminated line: " + metin.substr(i) + "\n";
      break;
    }
    const std::string satir = metin.substr(i, son - i);
    i = son + 1;
    if (satir.size() == 24 && satir.substr(20) == "afis") continue;
    if (satir.size() > 2 && satir[0] == ad && satir[1] == ' ') {
      d.push_back(std::stoi(satir.substr(2)));
    } else if (!(satir.size() > 2 && satir[1] == ' ' && (satir[0] == 'A' || satir[0] == 'B'))) {
      *hata += "malformed line: " + satir + "\n";
    }
  }
  return d;
}

}  // namespace

// Two copies writing at once across the boundary: the owner's move to the
// previous generation waits for the other copy's line and the other copy's
// line for the move, so together the two files hold every line of both, in
// order and whole, and the fresh file starts with the banner.
TEST(LogDosyasi, TwoWritersAtTheBoundaryLoseAndInterleaveNoLine) {
  constexpr std::uint64_t sinir = 64 * 1024;
  constexpr int adet = 150;
  for (int tur = 0; tur < 20; ++tur) {
    guncelle_test::GeciciDizin d;
    const std::string yol = d / "ajan.log";
    // Full to a little below the limit: the move comes amid both writers' lines.
    dosyaYaz(yol, std::string(sinir - 2000, 'x') + "\n");
    std::optional<LogDosyasi> calisan = LogDosyasi::ac(yol, sinir);
    std::optional<LogDosyasi> ikinci = LogDosyasi::ac(yol, sinir);
    ASSERT_TRUE(calisan && ikinci && calisan->sahip() && !ikinci->sahip());
    auto yazici = [](LogDosyasi& l, char ad) {
      const std::string dolgu(40, ad);
      for (int n = 0; n < adet; ++n)
        l.yaz(std::string(1, ad) + " " + std::to_string(n) + " " + dolgu + "\n", "afis");
    };
    std::thread a(yazici, std::ref(*calisan), 'A');
    std::thread b(yazici, std::ref(*ikinci), 'B');
    a.join();
    b.join();
    const std::string simdi = dosyaOku(yol), onceki = dosyaOku(yol + ".1");
    ASSERT_FALSE(onceki.empty()) << "the lines never passed the limit";
    ASSERT_GE(simdi.size(), 25u);
    EXPECT_EQ(simdi.substr(20, 5), "afis\n") << "round " << tur;
    const std::string hepsi = onceki.substr(onceki.find('\n') + 1) + simdi;
    for (char ad : {'A', 'B'}) {
      std::string hata;
      const std::vector<int> numaralar = satirNumaralari(hepsi, ad, &hata);
      EXPECT_EQ(hata, "") << "round " << tur;
      std::vector<int> beklenen(adet);
      for (int n = 0; n < adet; ++n) beklenen[n] = n;
      ASSERT_EQ(numaralar, beklenen) << "writer " << ad << ", round " << tur;
    }
  }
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
