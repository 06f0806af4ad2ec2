#include <algorithm>
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ayarlar.h"
#include "guncelle.h"
#include "log.h"
#include "log_yakalayici.h"

namespace {

// One candidate compared with the fixed version "2.1"; `neden` is only printed when the case
// fails.
struct SurumDurumu {
  const char* aday;
  bool yeni;
  const char* neden;
};

class DahaYeniTablosu : public ::testing::TestWithParam<SurumDurumu> {};

TEST_P(DahaYeniTablosu, ComparesWithTheAgentsVersion) {
  const auto& d = GetParam();
  EXPECT_EQ(dahaYeni(d.aday, "2.1"), d.yeni) << "aday '" << d.aday << "': " << d.neden;
}

// Examples: "2.2-beta" gives {2, 0}, and 0 < 1 decides; "2..5" gives {2, 0, 5} and is decided
// before the 5 is looked at; "2.1.0.0.0.1" wins only at its sixth component, 1 against a missing
// 0. The byte literals are cut before a digit because a hex escape takes in every hex digit that
// follows: "\xBF2" would be one escape, not a byte and a "2".
INSTANTIATE_TEST_SUITE_P(
    Surumler, DahaYeniTablosu,
    ::testing::Values(
        SurumDurumu{"2.2", true, "2 = 2, then 2 > 1"}, SurumDurumu{"2.1", false, "equal"},
        SurumDurumu{"2.1.0", false, "a missing component is 0"},
        SurumDurumu{"2.1.1", true, "1 > 0 at the third position"},
        SurumDurumu{"2.10", true, "numbers, not text"}, SurumDurumu{"2.01", false, "leading zero"},
        SurumDurumu{"3", true, "3 > 2"}, SurumDurumu{"2", false, "0 < 1 at the second position"},
        SurumDurumu{"V2.2", false, "a letter makes the component 0"},
        SurumDurumu{"2.2-beta", false, "a suffix makes the component 0"},
        SurumDurumu{" 2.2\n", true, "trimmed before cutting"},
        SurumDurumu{"\xEF\xBB\xBF"
                    "2.2",
                    false, "the byte-order mark stays"},
        SurumDurumu{"2. 2", false, "inner space"}, SurumDurumu{"2..5", false, "empty component"},
        SurumDurumu{"2.+3", true, "plus sign"}, SurumDurumu{"2.-1", false, "negative"},
        SurumDurumu{"", false, "empty text"}, SurumDurumu{".", false, "two empty components"},
        SurumDurumu{"2.+", false, "a lone sign is 0"},
        SurumDurumu{"2.-", false, "a lone sign is 0"}, SurumDurumu{"2.1_0", false, "underscore"},
        SurumDurumu{"2.1.", false, "trailing empty component"},
        SurumDurumu{"2.1.0.0.0.1", true, "no limit on the number of components"},
        SurumDurumu{"2.2 ", true, "trailing space"},
        SurumDurumu{"\t\v\f\r 2.2", true, "ASCII white space"},
        SurumDurumu{"\xC2\xA0"
                    "2.2"
                    "\xC2\xA0",
                    true, "no-break space"},
        SurumDurumu{"\xC2\x85"
                    "2.2",
                    true, "next line U+0085"},
        SurumDurumu{"\xE3\x80\x80"
                    "2.2"
                    "\xE2\x80\xA8",
                    true, "ideographic space, line separator"},
        SurumDurumu{"\xE2\x80\x8A"
                    "2.2"
                    "\xE2\x80\xAF",
                    true, "hair space, narrow no-break space"},
        SurumDurumu{"2.\xC2\xA0"
                    "2",
                    false, "inner no-break space stays"},
        SurumDurumu{"\xE2\x80\x8B"
                    "2.2",
                    false, "zero-width space is not white space"},
        SurumDurumu{"\x85"
                    "2.2",
                    false, "a stray byte is not white space"},
        SurumDurumu{"\xC0\xA0"
                    "2.2",
                    false, "an overlong space is no space"},
        SurumDurumu{"2.2"
                    "\xE0\x80\x8A",
                    false, "an overlong line feed is no line feed"},
        SurumDurumu{"2.99999999999999999999", true, "saturates to the largest value"},
        SurumDurumu{"2.-99999999999999999999", false, "saturates to the smallest value"},
        SurumDurumu{"2.123456789012345678901x", false, "digits then a letter is 0"}));

// Pairs where the agent's own side is not "2.1": the direction of the
// comparison, numbers compared as numbers, and the 64-bit bounds (beyond the
// range both sides take the same bound and compare equal).
struct SurumCifti {
  const char* aday;
  const char* yerel;
  bool yeni;
};

class DahaYeniCiftleri : public ::testing::TestWithParam<SurumCifti> {};

TEST_P(DahaYeniCiftleri, ComparesTwoVersions) {
  const auto& d = GetParam();
  EXPECT_EQ(dahaYeni(d.aday, d.yerel), d.yeni) << "'" << d.aday << "' vs '" << d.yerel << "'";
}

// At the bounds, "9223372036854775808" reaches 922337203685477580 with the digit 8 left; the limit
// (max - 8) / 10 is 922337203685477579, so it saturates to the largest value and equals
// "9223372036854775807". An empty text is the single component 0, which is why "0.0.1" is newer
// than it and "-1" is not.
INSTANTIATE_TEST_SUITE_P(
    Ciftler, DahaYeniCiftleri,
    ::testing::Values(SurumCifti{"10.0", "9.9", true}, SurumCifti{"9.9", "10.0", false},
                      SurumCifti{"2.1", "2.2", false}, SurumCifti{"2.1", "2", true},
                      SurumCifti{"2.0.0", "2", false}, SurumCifti{"0.0.1", "", true},
                      SurumCifti{"-1", "", false}, SurumCifti{"2.2", " 2.1 ", true},
                      SurumCifti{"99999999999999999999", "88888888888888888888", false},
                      SurumCifti{"9223372036854775808", "9223372036854775807", false},
                      SurumCifti{"9223372036854775807", "9223372036854775806", true},
                      SurumCifti{"-9223372036854775809", "-9223372036854775808", false},
                      SurumCifti{"-9223372036854775807", "-9223372036854775808", true},
                      SurumCifti{"0", "-9223372036854775808", true},
                      SurumCifti{"1.9223372036854775807", "1.-9223372036854775808", true}));

}  // namespace

// ---- The update loop ----------------------------------------------------------

namespace {

using std::chrono::seconds;

/// Thrown by the fake sleep to leave the endless loop after enough attempts.
struct Yeter {};

/// A world with its own clock: sleeps and attempts move it forward.
struct SahteDunya {
  // Starts at 0, so each recorded time is the time since the loop began.
  seconds saat{0};
  std::map<std::string, std::string> degiskenler;
  // Each variable read, with the clock at that moment, so that a test can tell when a switch was
  // looked at and not just that it was.
  std::vector<std::pair<std::string, seconds>> okunanlar;
  std::optional<std::string> exe = std::string("/ajan/TavrinelZebraAjani");
  std::vector<bool> exeVarMi;  // per attempt; true when empty
  std::vector<bool> sonuclar;  // per attempt; false when run out
  // Added to the clock within the attempt, after its start is recorded; this tells a period
  // counted from the end of an attempt from one counted from its start.
  seconds denemeSuresi{0};
  bool baslatilabilir = true;        // the first start, the new build's
  bool oncekiBaslatilabilir = true;  // a second start, the previous build's
  bool cevapVerir = true;
  bool geriKonabilir = true;
  // The sleep that follows this many attempts throws; attempts skipped through exeVarMi count too.
  // With 1, the first sleep passes, one attempt runs and the second sleep ends the run.
  std::size_t enFazlaDeneme = 3;

  std::vector<seconds> denemeler;  // the clock at the start of each attempt
  std::vector<std::string> adresler;
  // One list for all recorded steps, the closing of the server included, so that their order
  // relative to each other can be checked. Sleeps and variable reads are not in it.
  std::vector<std::string> olaylar;

  // The lambdas are matched to the parts of DonguOrtami by position, in the same order as in
  // gercekDonguOrtami. They hold `this`, so the world must outlive the environment it returns.
  DonguOrtami ortami() {
    return {[this](const char* ad) {
              okunanlar.emplace_back(ad, saat);
              // Looked up with find, so that reading an unset variable adds no entry; it reads as
              // empty text.
              auto i = degiskenler.find(ad);
              return i == degiskenler.end() ? std::string() : i->second;
            },
            [this](const char* ad, const std::string& deger) {
              olaylar.push_back(std::string("ortam ") + ad + "=" + deger);
              // Stored as well as recorded, so a later read by the loop sees the new value.
              degiskenler[ad] = deger;
            },
            [this](seconds sure) {
              // Checked before the clock moves, so the sleep that ends the run adds nothing to
              // `saat`.
              if (denemeler.size() + sayilmayan >= enFazlaDeneme) throw Yeter{};
              saat += sure;
            },
            [this]() -> std::optional<std::string> {
              // The index of this attempt among made and skipped ones: with exeVarMi = {false,
              // true}, the first call skips and raises the count, and the second call gets the
              // path.
              const std::size_t n = denemeler.size() + sayilmayan;
              if (n < exeVarMi.size() && !exeVarMi[n]) {
                ++sayilmayan;
                return std::nullopt;
              }
              return exe;
            },
            [this](const std::string& yol, const std::string& adres) {
              denemeler.push_back(saat);
              adresler.push_back(adres);
              olaylar.push_back("dene " + yol);
              saat += denemeSuresi;
              // Counts only attempts really made, so a skipped one uses up no entry of `sonuclar`.
              const std::size_t i = denemeler.size() - 1;
              return i < sonuclar.size() && sonuclar[i];
            },
            [this](const std::string& yol, std::string* hata) {
              olaylar.push_back("baslat " + yol);
              // The loop starts a second program only after putting the previous build back, so
              // the first call is the new build and a later one the previous build.
              const bool ilk = ++baslatmalar == 1;
              // The two failures carry different reasons, so that the log line shows which start
              // it speaks of.
              if (ilk ? baslatilabilir : oncekiBaslatilabilir) return true;
              *hata = ilk ? "kod 225" : "kod 5";
              return false;
            },
            [this](seconds sure) {
              // Answers at once and leaves the clock alone; the length of the wait is seen only in
              // the event text.
              olaylar.push_back("bekle " + std::to_string(sure.count()));
              return cevapVerir;
            },
            [this] { olaylar.push_back("durdur"); },
            [this](const std::string& yol, std::string* hata) {
              olaylar.push_back("geriKoy " + yol);
              if (!geriKonabilir) *hata = "kod 32";
              return geriKonabilir;
            },
            [this](int kod) { olaylar.push_back("bitir " + std::to_string(kod)); }};
  }

  /// Runs the loop until it returns or the fake sleep has had enough.
  void calistir() {
    // Only Yeter is caught, so any other exception still fails the test. The records are members
    // and stay readable after the throw.
    try {
      guncellemeDongusu([this] { olaylar.push_back("kapat"); }, ortami());
    } catch (const Yeter&) {
    }
  }

  std::size_t sayilmayan = 0;  // attempts skipped for want of a path
  int baslatmalar = 0;
};

TEST(GuncellemeDongusu, WhenOffItNeverTriesAndWritesThatItIsOff) {
  LogYakalayici log;
  SahteDunya d;
  d.degiskenler["TVR_GUNCELLEME"] = "0";
  d.calistir();
  log.birak();
  const std::vector<std::string> satirlar = log.satirlar();
  EXPECT_TRUE(d.denemeler.empty());
  EXPECT_TRUE(d.olaylar.empty());
  EXPECT_EQ(d.saat, seconds(0));  // returned at once, no sleep
  const std::string son = sonKontrol();
  EXPECT_EQ(son.substr(son.size() - 7), " kapali");
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_NE(satirlar[0].find(" guncelleme: kapali\n"), std::string::npos);
}

TEST(GuncellemeDongusu, TheSwitchIsOnUnlessItIsExactlyZero) {
  for (const char* deger : {"", "00", "0 ", " 0", "false", "1", "O", "0\n"}) {
    SahteDunya d;
    d.degiskenler["TVR_GUNCELLEME"] = deger;
    d.enFazlaDeneme = 1;
    d.calistir();
    EXPECT_EQ(d.denemeler, std::vector<seconds>{seconds(60)}) << "'" << deger << "'";
  }
}

TEST(GuncellemeDongusu, TheFirstTryIsAfterSixtySecondsEachNextSixHoursAfterTheLastEnded) {
  SahteDunya d;
  d.denemeSuresi = seconds(7 * 60);  // each attempt takes 7 minutes
  d.enFazlaDeneme = 3;
  d.calistir();
  const seconds alti = seconds(6 * 3600);
  EXPECT_EQ(d.denemeler, (std::vector<seconds>{seconds(60), seconds(60) + seconds(420) + alti,
                                               seconds(60) + 2 * (seconds(420) + alti)}));
  EXPECT_EQ(d.adresler.front(), std::string(ayarlar::uretimKaynagi) + "/mes/ajan/");
  EXPECT_EQ(d.adresler.front(), guncellemeAdresi());
  EXPECT_EQ(d.olaylar.front(), "dene /ajan/TavrinelZebraAjani");
  EXPECT_EQ(std::count(d.olaylar.begin(), d.olaylar.end(), "kapat"), 0);
}

TEST(GuncellemeDongusu, WithoutTheExePathATryIsSkippedSilently) {
  SahteDunya d;
  d.exeVarMi = {false, true};
  d.enFazlaDeneme = 2;
  d.calistir();
  EXPECT_EQ(d.denemeler, std::vector<seconds>{seconds(60 + 6 * 3600)});
}

TEST(GuncellemeDongusu, AfterASuccessItClosesStartsTheNewOneAndExitsWithThree) {
  SahteDunya d;
  d.sonuclar = {false, true};
  d.calistir();
  EXPECT_EQ(d.olaylar, (std::vector<std::string>{
                           "dene /ajan/TavrinelZebraAjani", "dene /ajan/TavrinelZebraAjani",
                           "kapat", "baslat /ajan/TavrinelZebraAjani", "bekle 10", "bitir 3"}));
  // TVR_BEKCI is read after the success, not before.
  std::vector<std::pair<std::string, seconds>> beklenen{{"TVR_GUNCELLEME", seconds(0)},
                                                        {"TVR_GERI_KONDU", seconds(0)},
                                                        {"TVR_BEKCI", d.denemeler.back()}};
  EXPECT_EQ(d.okunanlar, beklenen);
}

TEST(GuncellemeDongusu, AWatcherIsThereOnlyWhenTheValueIsExactlyOne) {
  for (const auto& [deger, baslar] : std::vector<std::pair<const char*, bool>>{
           {"1", false}, {"", true}, {"true", true}, {"yes", true}, {"1 ", true}, {"01", true}}) {
    SahteDunya d;
    d.degiskenler["TVR_BEKCI"] = deger;
    d.sonuclar = {true};
    d.calistir();
    std::vector<std::string> beklenen{"dene /ajan/TavrinelZebraAjani", "kapat"};
    if (baslar) {
      beklenen.push_back("baslat /ajan/TavrinelZebraAjani");
      beklenen.push_back("bekle 10");
    }
    beklenen.push_back("bitir 3");
    EXPECT_EQ(d.olaylar, beklenen) << "'" << deger << "'";
  }
}

// A new build that cannot start (an antivirus refusing it) or does not
// answer in time is ended, moved aside, and the previous build is put back
// and started; one log line says why. The exit code stays 3.
struct HalefDurumu {
  // Becomes the test's name through the lambda at the end of the table, so it must be unique and
  // hold only letters and digits.
  const char* ad;
  // In the order halefiBaslat meets them: the new build starts, it answers, the previous build is
  // put back, that build starts.
  bool baslar, cevaplar, geriKonur, oncekiBaslar;
  std::vector<std::string> olaylar;  // after "dene" and "kapat"
  const char* satir;                 // the one log line; empty: none
};

class HalefTablosu : public ::testing::TestWithParam<HalefDurumu> {};

TEST_P(HalefTablosu, NeverLeavesTheMachineWithoutAnAgent) {
  const HalefDurumu& h = GetParam();
  LogYakalayici log;
  SahteDunya d;
  d.sonuclar = {true};
  d.baslatilabilir = h.baslar;
  d.cevapVerir = h.cevaplar;
  d.geriKonabilir = h.geriKonur;
  d.oncekiBaslatilabilir = h.oncekiBaslar;
  d.calistir();
  log.birak();
  const std::vector<std::string> satirlar = log.satirlar();
  std::vector<std::string> beklenen{"dene /ajan/TavrinelZebraAjani", "kapat"};
  beklenen.insert(beklenen.end(), h.olaylar.begin(), h.olaylar.end());
  beklenen.push_back("bitir 3");
  EXPECT_EQ(d.olaylar, beklenen);
  std::vector<std::string> iletiler;
  for (const std::string& s : satirlar)
    if (s.find(" guncelleme: ") != std::string::npos)
      iletiler.push_back(s.substr(s.find("guncelleme: ")));
  if (*h.satir) {
    ASSERT_EQ(iletiler.size(), 1u);
    EXPECT_EQ(iletiler[0], std::string(h.satir) + "\n");
  } else {
    EXPECT_TRUE(iletiler.empty());
  }
}

// Must equal the default of SahteDunya::exe, the path the loop is given, or no expected event
// matches.
const std::string exe = "/ajan/TavrinelZebraAjani";

// A start that fails is followed by neither "bekle" nor "durdur", so `cevaplar` has no effect in
// those rows. When no answer comes, "durdur" precedes "geriKoy": the new build is ended before its
// file is moved aside. The mark is set before the second start so that the previous build can find
// it in its environment; when putting back fails, neither of these steps happens.
INSTANTIATE_TEST_SUITE_P(
    Halefler, HalefTablosu,
    ::testing::Values(
        HalefDurumu{"Cevaplar", true, true, true, true, {"baslat " + exe, "bekle 10"}, ""},
        HalefDurumu{
            "Baslamaz",
            false,
            true,
            true,
            true,
            {"baslat " + exe, "geriKoy " + exe, "ortam TVR_GERI_KONDU=1", "baslat " + exe},
            "guncelleme: yeni surum calismadi (kod 225), .bozuk olarak ayrildi, onceki surum geri "
            "kondu ve baslatildi"},
        HalefDurumu{
            "CevapVermez",
            true,
            false,
            true,
            true,
            {"baslat " + exe, "bekle 10", "durdur", "geriKoy " + exe, "ortam TVR_GERI_KONDU=1",
             "baslat " + exe},
            "guncelleme: yeni surum calismadi (10 sn icinde cevap vermedi), .bozuk olarak ayrildi, "
            "onceki surum geri kondu ve baslatildi"},
        HalefDurumu{
            "GeriKonamaz",
            false,
            true,
            false,
            true,
            {"baslat " + exe, "geriKoy " + exe},
            "guncelleme: yeni surum calismadi (kod 225), onceki surum geri konamadi: kod 32"},
        HalefDurumu{"OncekiDeBaslamaz",
                    false,
                    true,
                    true,
                    false,
                    {"baslat " + exe, "geriKoy " + exe, "ortam TVR_GERI_KONDU=1", "baslat " + exe},
                    "guncelleme: yeni surum calismadi (kod 225), onceki surum geri kondu ama "
                    "baslatilamadi: kod 5"}),
    [](const ::testing::TestParamInfo<HalefDurumu>& i) { return std::string(i.param.ad); });

// The previous build an update put back tries again only after a whole
// period, and the mark does not pass on to what it starts later.
TEST(GuncellemeDongusu, APutBackVersionWaitsOnePeriod) {
  SahteDunya d;
  d.degiskenler["TVR_GERI_KONDU"] = "1";
  d.enFazlaDeneme = 1;
  d.calistir();
  EXPECT_EQ(d.denemeler, std::vector<seconds>{seconds(6 * 3600)});
  EXPECT_EQ(d.olaylar.front(), "ortam TVR_GERI_KONDU=");
  for (const char* deger : {"", "0", "1 ", "evet"}) {
    SahteDunya e;
    e.degiskenler["TVR_GERI_KONDU"] = deger;
    e.enFazlaDeneme = 1;
    e.calistir();
    EXPECT_EQ(e.denemeler, std::vector<seconds>{seconds(60)}) << "'" << deger << "'";
  }
}

TEST(GuncellemeDongusu, WithAWatcherTheSuccessorIsNotTested) {
  SahteDunya d;
  d.degiskenler["TVR_BEKCI"] = "1";
  d.sonuclar = {true};
  d.cevapVerir = false;
  d.calistir();
  EXPECT_EQ(d.olaylar,
            (std::vector<std::string>{"dene /ajan/TavrinelZebraAjani", "kapat", "bitir 3"}));
}

}  // namespace
