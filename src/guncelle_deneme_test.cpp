// One update attempt against the HTTPS test server, which serves every case
// under its own address (tests/fikstur/https_sunucu.py).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "guncelle.h"
#include "log.h"
#include "log_yakalayici.h"
#include "guncelle_test_yardimcisi.h"
#include "indirme_dosyasi.h"

namespace {

using namespace std::chrono_literals;
using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;
using guncelle_test::varMi;

constexpr const char* calisan = "calisan surum";
constexpr const char* artik = "onceki denemeden kalan";

std::string testAnahtari() {
  static const std::string a = guncelle_test::hepsiniAl(guncelle_test::sunucu() + "/anahtar.pub");
  return a;
}

class Guncelle : public ::testing::Test {
 protected:
  void SetUp() override {
    TEST_SUNUCUSU_GEREKIR();
    dosyaYaz(exe, calisan);
    s = guncellemeSecenekleri();
    // Limits far beyond what an attempt takes on the slowest build (TSan on
    // a loaded machine); a case that stalls the server sets kisaSinir itself.
    s.surumSiniri = 120s;
    s.indirmeSiniri = 120s;
    s.surum = "2.1";
    s.anahtar = testAnahtari();
    ASSERT_NE(s.anahtar.find("BEGIN PUBLIC KEY"), std::string::npos);
    s.durumYaz = [this](std::string_view m) { durumlar.emplace_back(m); };
  }

  std::string adres(const std::string& senaryo) const {
    return guncelle_test::sunucu() + "/s/" + senaryo + "/" + etiket + "/";
  }
  bool dene(const std::string& senaryo) { return guncelle(exe, adres(senaryo), s); }

  /// The limit of a case whose server stalls: only the limit ends the attempt.
  static constexpr std::chrono::milliseconds kisaSinir = 3s;

  /// The file names this test asked the server for under `senaryo`, in order.
  std::vector<std::string> istenenler(const std::string& senaryo) const {
    const std::string j =
        guncelle_test::hepsiniAl(guncelle_test::sunucu() + "/kayit/s/" + senaryo + "/" + etiket);
    std::vector<std::string> adlar;
    for (std::size_t i = j.find('"'); i != std::string::npos; i = j.find('"', i + 1)) {
      const std::size_t son = j.find('"', i + 1);
      const std::string yol = j.substr(i + 1, son - i - 1);
      adlar.push_back(yol.substr(yol.rfind('/') + 1));
      i = son;
    }
    return adlar;
  }

  /// The one status text the attempt wrote.
  std::string durum() const {
    EXPECT_EQ(durumlar.size(), 1u);
    return durumlar.empty() ? "" : durumlar.back();
  }

  void calisanYerindeOlmali() const {
    EXPECT_EQ(dosyaOku(exe), calisan);
    EXPECT_FALSE(varMi(eski));
  }

  guncelle_test::GeciciDizin dizin;
  std::string exe = dizin / "TavrinelZebraAjani.exe";
  std::string yeni = exe + ".yeni";
  std::string eski = exe + ".eski";
  std::string etiket = guncelle_test::yeniEtiket();
  GuncellemeSecenekleri s;
  std::vector<std::string> durumlar;
};

const std::string P = indirme::sunucuDosyasi;
const std::string S = P + ".sig";

struct Basarisizlik {
  const char* senaryo;
  std::string metin;
  std::vector<std::string> istenen;
  /// Did the attempt get as far as the ".yeni" file (which it then removes)?
  bool yeniyeDokundu;
  /// The server stalls the download: only the download's limit ends it.
  bool durur = false;
};

class GuncelleBasarisiz : public Guncelle, public ::testing::WithParamInterface<Basarisizlik> {};

TEST_P(GuncelleBasarisiz, WritesOneStatusTextAndLeavesTheFilesInPlace) {
  const Basarisizlik& b = GetParam();
  dosyaYaz(yeni, artik);
  if (b.durur) s.indirmeSiniri = kisaSinir;
  // The side file is as it stays by the time the status is written, so
  // that whoever reads the status finds no ".yeni" the attempt made.
  std::vector<bool> yeniDurumda;
  s.durumYaz = [&](std::string_view m) {
    durumlar.emplace_back(m);
    yeniDurumda.push_back(varMi(yeni));
  };
  EXPECT_FALSE(dene(b.senaryo));
  EXPECT_EQ(durum(), b.metin);
  EXPECT_EQ(istenenler(b.senaryo), b.istenen);
  calisanYerindeOlmali();
  EXPECT_EQ(yeniDurumda, std::vector<bool>{!b.yeniyeDokundu});
  if (b.yeniyeDokundu)
    EXPECT_FALSE(varMi(yeni));
  else
    EXPECT_EQ(dosyaOku(yeni), artik);  // not even created: a leftover stays as it was
}

INSTANTIATE_TEST_SUITE_P(
    Durumlar, GuncelleBasarisiz,
    ::testing::Values(
        Basarisizlik{"yok", "surum.txt okunamadi (404)", {"surum.txt"}, false},
        Basarisizlik{"bos", "surum.txt okunamadi (200)", {"surum.txt"}, false},
        Basarisizlik{"esit", "guncel (2.1)", {"surum.txt"}, false},
        Basarisizlik{"eski", "guncel (2.1)", {"surum.txt"}, false},
        Basarisizlik{"bom", "guncel (2.1)", {"surum.txt"}, false},
        // Read whole, this version file would compare as older.
        Basarisizlik{"kesik", "yeni surum indirilemedi", {"surum.txt", P}, false},
        Basarisizlik{"indirme404", "yeni surum indirilemedi", {"surum.txt", P}, false},
        Basarisizlik{"indirme500", "yeni surum indirilemedi", {"surum.txt", P}, false},
        Basarisizlik{"eksik", "indirme eksik (1048575 bayt)", {"surum.txt", P}, true},
        Basarisizlik{"duran", "indirme eksik (100000 bayt)", {"surum.txt", P}, true, true},
        Basarisizlik{"hata_sayfasi", "indirilen dosya exe degil", {"surum.txt", P}, true},
        Basarisizlik{"imza_yok", "imza bulunamadi", {"surum.txt", P, S}, true},
        Basarisizlik{"imza_kisa", "imza okunamadi", {"surum.txt", P, S}, true},
        Basarisizlik{"imza_baska", "imza gecersiz", {"surum.txt", P, S}, true},
        // A program validly signed as 2.2, published as 9.9.
        Basarisizlik{"surumu_baska", "imza gecersiz", {"surum.txt", P, S}, true},
        // The program's address redirects to plain http: not followed.
        Basarisizlik{"indirme_duz", "yeni surum indirilemedi", {"surum.txt", P}, false}),
    [](const auto& i) { return std::string(i.param.senaryo); });

TEST_F(Guncelle, TheNewVersionIsPutInPlace) {
  for (const char* senaryo : {"tam", "gzip", "buyuk"}) {
    SCOPED_TRACE(senaryo);
    dosyaYaz(exe, calisan);
    dosyaYaz(eski, "daha onceki bir guncellemeden");
    durumlar.clear();
    EXPECT_TRUE(dene(senaryo));
    const std::string uzak = senaryo == std::string("buyuk") ? "2.1.1" : "2.2";
    EXPECT_EQ(durum(), "2.1 -> " + uzak + " guncellendi, yeniden baslatiliyor");
    EXPECT_EQ(istenenler(senaryo), (std::vector<std::string>{"surum.txt", P, S}));
    EXPECT_EQ(dosyaOku(exe), guncelle_test::hepsiniAl(adres(senaryo) + P));
    EXPECT_EQ(dosyaOku(eski), calisan);
    EXPECT_FALSE(varMi(yeni));
  }
}

TEST_F(Guncelle, ExactlyOneMebibyteIsAccepted) {
  EXPECT_TRUE(dene("tam"));
  EXPECT_EQ(std::filesystem::file_size(exe), 1048576u);
  EXPECT_EQ(dosyaOku(exe).substr(0, indirme::programBasi.size()), indirme::programBasi);
}

TEST_F(Guncelle, NineRedirectsAreFollowedTheTenthIsUnreachable) {
  const std::string yol = "/s/tam/" + etiket + "/";
  EXPECT_TRUE(guncelle(exe, guncelle_test::sunucu() + "/zincir/9" + yol, s));
  EXPECT_EQ(durum(), "2.1 -> 2.2 guncellendi, yeniden baslatiliyor");

  dosyaYaz(exe, calisan);
  std::filesystem::remove(eski);
  durumlar.clear();
  EXPECT_FALSE(guncelle(exe, guncelle_test::sunucu() + "/zincir/10" + yol, s));
  EXPECT_EQ(durum().rfind("sunucuya ulasilamadi: GET ", 0), 0u) << durum();
  calisanYerindeOlmali();
}

TEST_F(Guncelle, ARedirectToAnHttpAddressIsNotFollowed) {
  // At the version file the attempt cannot reach the server; at the program
  // it cannot download it. The plain-http port, where a good reply waits,
  // is asked nothing.
  EXPECT_FALSE(dene("surum_duz"));
  const std::string beklenen = "sunucuya ulasilamadi: GET " + adres("surum_duz") + "surum.txt: ";
  EXPECT_EQ(durum().rfind(beklenen, 0), 0u) << durum();
  EXPECT_NE(durum().find("http://127.0.0.1:"), std::string::npos) << durum();
  EXPECT_EQ(istenenler("surum_duz"), (std::vector<std::string>{"surum.txt"}));
  calisanYerindeOlmali();
  for (const char* senaryo : {"surum_duz", "indirme_duz"}) {
    const std::string kayit = guncelle_test::sunucu() + "/duz_kayit/s/" + senaryo + "/" + etiket;
    EXPECT_EQ(guncelle_test::hepsiniAl(kayit), "[]") << senaryo;
  }
}

TEST_F(Guncelle, SixtyFourMebibytesIsTheLimit) {
  EXPECT_TRUE(dene("sinirda"));
  EXPECT_EQ(durum(), "2.1 -> 2.2 guncellendi, yeniden baslatiliyor");
  EXPECT_EQ(std::filesystem::file_size(exe), 64u * 1024 * 1024);

  for (const char* senaryo : {"cok_buyuk", "sonsuz"}) {
    SCOPED_TRACE(senaryo);
    dosyaYaz(exe, calisan);
    std::filesystem::remove(eski);
    durumlar.clear();
    EXPECT_FALSE(dene(senaryo));
    EXPECT_EQ(durum(), "indirilen dosya cok buyuk");
    EXPECT_EQ(istenenler(senaryo), (std::vector<std::string>{"surum.txt", P}));
    calisanYerindeOlmali();
    EXPECT_FALSE(varMi(yeni));
  }
  // The copy stopped at the limit: of a gibibyte the server wrote little
  // more than 64 MiB (what the connection's buffers took) before the agent
  // went away.
  const std::string gonderilen =
      guncelle_test::sunucu() + "/gonderilen/s/sonsuz/" + etiket + "/" + P;
  std::string n = "null";
  for (int i = 0; i < 100 && n == "null"; ++i) {
    n = guncelle_test::hepsiniAl(gonderilen);
    if (n == "null") std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(n, "null") << "the server is still sending";
  EXPECT_LT(std::stoull(n), 96ull * 1024 * 1024) << n;
  EXPECT_GE(std::stoull(n), 64ull * 1024 * 1024) << n;
}

TEST_F(Guncelle, AServerOutOfReachEndsTheAttemptWithinTheLimit) {
  // No listener, an untrusted certificate, no header within the limit, a
  // TLS handshake without end: each ends within the limit.
  s.surumSiniri = kisaSinir;
  guncelle_test::DamlaSunucu damla;
  for (const std::string& a :
       {std::string("https://localhost:1/mes/ajan/"), guncelle_test::yabanciSunucu() + "/s/tam/x/",
        adres("yavas"), damla.adres() + "/mes/ajan/"}) {
    durumlar.clear();
    const auto bas = std::chrono::steady_clock::now();
    EXPECT_FALSE(guncelle(exe, a, s));
    EXPECT_LT(std::chrono::steady_clock::now() - bas, kisaSinir + 2s) << a;
    EXPECT_EQ(durum().rfind("sunucuya ulasilamadi: GET " + a + "surum.txt: ", 0), 0u) << durum();
    calisanYerindeOlmali();
  }
}

TEST_F(Guncelle, ABuildWithoutAKeyNeverAsksTheServer) {
  // Without a key that can check a download, the attempt ends at once: not
  // even the version file is asked for.
  const struct {
    std::string anahtar;
    const char* metin;
  } durumlar_[] = {
      {"", "imza anahtari yok"},
      {"-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n", "imza anahtari okunamadi"},
  };
  for (const auto& d : durumlar_) {
    SCOPED_TRACE(d.metin);
    durumlar.clear();
    s.anahtar = d.anahtar;
    EXPECT_FALSE(dene("tam"));
    EXPECT_EQ(durum(), d.metin);
    EXPECT_EQ(istenenler("tam"), std::vector<std::string>{});
    calisanYerindeOlmali();
    EXPECT_FALSE(varMi(yeni));
  }
}

TEST_F(Guncelle, ANewFileThatCannotBeCreatedEndsTheAttemptWithItsReason) {
  std::filesystem::create_directory(yeni);  // a folder where the download would go
  EXPECT_FALSE(dene("tam"));
  EXPECT_EQ(durum().rfind("dosya yazilamadi: ", 0), 0u) << durum();
  EXPECT_GT(durum().size(), std::string("dosya yazilamadi: ").size());
  calisanYerindeOlmali();
  EXPECT_TRUE(std::filesystem::is_directory(yeni));
}

TEST_F(Guncelle, WhenTheRunningProgramCannotBeMovedTheNewFileIsRemoved) {
  // A leftover ".eski" that cannot be removed, and that the rename cannot replace.
  std::filesystem::create_directories(eski + "/icinde");
  EXPECT_FALSE(dene("tam"));
  EXPECT_EQ(durum().rfind("eski exe tasinamadi: ", 0), 0u) << durum();
  EXPECT_GT(durum().size(), std::string("eski exe tasinamadi: ").size());
  EXPECT_EQ(dosyaOku(exe), calisan);
  EXPECT_FALSE(varMi(yeni));
  EXPECT_TRUE(std::filesystem::is_directory(eski));
}

TEST_F(Guncelle, WhenTheNewOneCannotBePutInPlaceTheOldOneComesBack) {
  std::vector<std::string> adimlar;
  s.kenaraKoy = [&](const std::string& a, const std::string& b, std::string* hata) {
    adimlar.push_back("kenara " + a + " " + b);
    return platform::calisaniKenaraKoy(a, b, hata);
  };
  s.yerlestir = [&](const std::string& a, const std::string& b, std::string* hata) {
    adimlar.push_back("yerlestir " + a + " " + b);
    *hata = "yerlestirme reddedildi";
    return false;
  };
  s.geriAl = [&](const std::string& a, const std::string& b) {
    adimlar.push_back("geri " + a + " " + b);
    platform::kenaraKoymayiGeriAl(a, b);
  };
  EXPECT_FALSE(dene("tam"));
  EXPECT_EQ(durum(), "yeni exe yerlestirilemedi: yerlestirme reddedildi");
  const std::vector<std::string> beklenen{
      "kenara " + exe + " " + eski, "yerlestir " + yeni + " " + exe, "geri " + exe + " " + eski};
  EXPECT_EQ(adimlar, beklenen);
  calisanYerindeOlmali();
  EXPECT_EQ(dosyaOku(yeni),
            guncelle_test::hepsiniAl(adres("tam") + P));  // stays for the next attempt
}

TEST_F(Guncelle, WhenTheUndoFailsTooTheRunningProgramStaysAtTheOldPath) {
  s.yerlestir = [&](const std::string&, const std::string&, std::string* hata) {
    *hata = "reddedildi";
    return false;
  };
  s.geriAl = [](const std::string&, const std::string&) {};
  EXPECT_FALSE(dene("tam"));
  EXPECT_EQ(durum(), "yeni exe yerlestirilemedi: reddedildi");
  EXPECT_EQ(dosyaOku(eski), calisan);
  EXPECT_TRUE(varMi(yeni));
}

TEST_F(Guncelle, TheStatusLineAndTheLogAreWrittenOnce) {
  LogYakalayici log;
  GuncellemeSecenekleri varsayilan = s;
  varsayilan.durumYaz = guncellemeSecenekleri().durumYaz;
  EXPECT_FALSE(guncelle(exe, adres("esit"), varsayilan));
  log.birak();
  const std::vector<std::string> satirlar = log.satirlar();
  const std::string son = sonKontrol();
  EXPECT_EQ(son.substr(son.size() - std::string(" guncel (2.1)").size()), " guncel (2.1)") << son;
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_NE(satirlar[0].find(" guncelleme: guncel (2.1)\n"), std::string::npos) << satirlar[0];
}

TEST_F(Guncelle, AnotherRunningVersionStandsInTheTexts) {
  s.surum = "2.2";
  EXPECT_FALSE(dene("tam"));
  EXPECT_EQ(durum(), "guncel (2.2)");
  durumlar.clear();
  s.surum = "2.0";
  EXPECT_TRUE(dene("tam"));
  EXPECT_EQ(durum(), "2.0 -> 2.2 guncellendi, yeniden baslatiliyor");
}

}  // namespace
