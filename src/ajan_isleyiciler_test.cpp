#include "ajan_isleyiciler.h"

#include "ajan.h"  // the process's own start, for the report made with the system's sources

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ayarlar.h"
#include "guncelle.h"
#include "log.h"
#include "log_yakalayici.h"
#include "istek.h"
#include "json_yazici.h"
#include "olcu_etiketi.h"
#include "platform_bilgisi.h"
#include "spooler_sahte.h"
#include "yazici_windows.h"
#include "yazici_sozu_destek.h"

namespace {

constexpr const char* izinli = "http://localhost:3001";
constexpr spooler::DWORD gecersizYaziciAdi = 1801;

/// A request as the server would hand it over.
struct IstekKurucu {
  http::Istek i;

  IstekKurucu(std::string yontem, std::string yol,
              std::optional<std::string> govde = std::nullopt) {
    i.yontem = std::move(yontem);
    i.yol = std::move(yol);
    if (govde) i.govde = std::move(*govde);
  }
  IstekKurucu& baslik(std::string ad, std::string deger) {
    i.basliklar.emplace_back(std::move(ad), std::move(deger));
    return *this;
  }
};

http::Cevap calistir(const http::Isleyici& isleyici, const http::Istek& i) {
  http::Cevap c;
  isleyici(c, i);
  return c;
}

/// A route's two steps on a request whose body is in, as the front runs them
/// once the router has matched the path: the header check, and unless it
/// answered, the handler.
http::Isleyici rotaninAdimlari(http::Rota r) {
  return [r = std::move(r)](http::Cevap& c, const http::Istek& i) {
    if (!r.onKontrol || !r.onKontrol(c, i)) r.isleyici(c, i);
  };
}

/// Whether the print route answers the request on its header, so that the
/// server never reads its body.
bool basliktaCevaplanir(const http::Istek& i) {
  http::Cevap c;
  return yazdirOnKontrol(c, i);
}

std::string hataGovdesi(std::string_view metin) {
  return jsonYaz(JsonNesne{{"hata", std::string(metin)}}) + "\n";
}

// ---- Reply conventions -------------------------------------------------------

TEST(IzinliKaynak, OnlyOriginsEqualByteForBytePass) {
  const std::string uretim = ayarlar::uretimKaynagi;
  const std::pair<std::string, bool> durumlar[] = {
      {uretim, true},
      {"http://localhost:3001", true},
      {"http://127.0.0.1:3001", true},
      {"", false},
      {"null", false},
      {"HTTP://localhost:3001", false},
      {"http://LOCALHOST:3001", false},
      {"http://localhost:3001/", false},
      {"http://localhost:3000", false},
      {"http://localhost", false},
      {"https://localhost:3001", false},
      {"http://127.0.0.1:3001 ", false},
      {std::string("http://127.0.0.1:3001\0", 22), false},
      {uretim + "/", false},
      {uretim + ":443", false},
      {"http://" + uretim.substr(8), false},
  };
  for (const auto& [kaynak, izin] : durumlar) {
    EXPECT_EQ(izinliKaynak(kaynak), izin) << kaynak;
  }
}

TEST(Basliklar, CommonHeadersAlwaysAndTheOriginOnlyWhenAllowed) {
  const std::vector<std::pair<std::string, std::string>> dortBaslik = {
      {"Access-Control-Allow-Headers", "content-type, idempotency-key"},
      {"Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE"},
      {"Access-Control-Allow-Private-Network", "true"},
      {"Content-Type", "application/json; charset=utf-8"},
  };
  struct Durum {
    const char* ad;
    std::vector<std::pair<std::string, std::string>> istekBasliklari;
    std::optional<std::string> izinVerilen;
  };
  const Durum durumlar[] = {
      {"izinli kaynak", {{"Origin", izinli}}, izinli},
      {"uretim kaynagi", {{"Origin", ayarlar::uretimKaynagi}}, std::string(ayarlar::uretimKaynagi)},
      {"baslik adi harf duyarsiz", {{"origin", "http://127.0.0.1:3001"}}, "http://127.0.0.1:3001"},
      {"sondaki bolu", {{"Origin", "http://localhost:3001/"}}, std::nullopt},
      {"harf farki", {{"Origin", "http://Localhost:3001"}}, std::nullopt},
      {"baska port", {{"Origin", "http://localhost:3002"}}, std::nullopt},
      {"kaynaksiz", {}, std::nullopt},
      {"ilk deger gecerli", {{"Origin", izinli}, {"Origin", "https://kotu.example"}}, izinli},
      {"ilk deger izinsiz", {{"Origin", "https://kotu.example"}, {"Origin", izinli}}, std::nullopt},
  };
  for (const auto& d : durumlar) {
    http::Istek i;
    i.basliklar = d.istekBasliklari;
    http::Cevap c;
    basliklar(c, i);
    auto beklenen = dortBaslik;
    if (d.izinVerilen)
      beklenen.insert(beklenen.begin(), {"Access-Control-Allow-Origin", *d.izinVerilen});
    EXPECT_EQ(c.basliklar, beklenen) << d.ad;
    EXPECT_TRUE(c.govde.empty()) << d.ad;
  }
}

TEST(Basliklar, TakesThePlaceOfAnEarlierValue) {
  http::Istek i;
  i.basliklar = {{"Origin", izinli}};
  http::Cevap c;
  c.baslikKoy("Content-Type", "text/plain");
  c.baslikKoy("Access-Control-Allow-Origin", "*");
  basliklar(c, i);
  std::size_t tur = 0, kaynak = 0;
  for (const auto& [ad, deger] : c.basliklar) {
    if (ad == "Content-Type") {
      ++tur;
      EXPECT_EQ(deger, "application/json; charset=utf-8");
    }
    if (ad == "Access-Control-Allow-Origin") {
      ++kaynak;
      EXPECT_EQ(deger, izinli);
    }
  }
  EXPECT_EQ(tur, 1u);
  EXPECT_EQ(kaynak, 1u);
}

TEST(Cevap, WritesTheStatusAndEndsTheBodyWithALineFeed) {
  http::Cevap c;
  cevap(c, 400, JsonNesne{{"hata", std::string("zpl bos")}});
  EXPECT_EQ(c.durum, 400u);
  EXPECT_EQ(c.govde, "{\"hata\":\"zpl bos\"}\n");
}

// ---- Health report -----------------------------------------------------------

TEST(Rfc3339, WritesUpToTheSecondWithTheUtcOffset) {
  struct Durum {
    long fark;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {0, "2024-03-05T07:08:09Z"},
      {3 * 3600, "2024-03-05T07:08:09+03:00"},
      {-5 * 3600, "2024-03-05T07:08:09-05:00"},
      {5 * 3600 + 1800, "2024-03-05T07:08:09+05:30"},
      {-(9 * 3600 + 1800), "2024-03-05T07:08:09-09:30"},
      {5 * 3600 + 2700, "2024-03-05T07:08:09+05:45"},
      {14 * 3600, "2024-03-05T07:08:09+14:00"},
      {-(0 * 3600 + 25 * 60 + 21), "2024-03-05T07:08:09-00:25"},  // seconds of the offset dropped
  };
  for (const auto& d : durumlar) {
    platform::YerelZaman z{};
    z.tm.tm_year = 124;
    z.tm.tm_mon = 2;
    z.tm.tm_mday = 5;
    z.tm.tm_hour = 7;
    z.tm.tm_min = 8;
    z.tm.tm_sec = 9;
    z.utcFarkiSn = d.fark;
    EXPECT_EQ(rfc3339(z), d.beklenen);
  }
}

TEST(Rfc3339, YearsOutsideFourDigitsKeepTheirDigitsAndSign) {
  struct Durum {
    int yil;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {999, "0999-01-02T03:04:05Z"},
      {10000, "10000-01-02T03:04:05Z"},
      {-1, "-001-01-02T03:04:05Z"},
      {-12345, "-12345-01-02T03:04:05Z"},
  };
  for (const auto& d : durumlar) {
    platform::YerelZaman z{};
    z.tm.tm_year = d.yil - 1900;
    z.tm.tm_mday = 2;
    z.tm.tm_hour = 3;
    z.tm.tm_min = 4;
    z.tm.tm_sec = 5;
    EXPECT_EQ(rfc3339(z), d.beklenen);
  }
}

/// Fixed sources: started at 2023-11-14T22:13:20Z in a zone three hours
/// ahead of UTC; `gecen` has passed on the monotonic clock since.
SaglikKaynaklari sabitKaynaklar(
    std::chrono::steady_clock::duration gecen,
    std::optional<std::string> exe = "C:\\Tavrinel\\TavrinelZebraAjani.exe") {
  const auto monoton = std::chrono::steady_clock::time_point(std::chrono::hours(1000));
  return SaglikKaynaklari{
      BaslamaZamani{1700000000, monoton},
      [=] { return monoton + gecen; },
      [=] { return exe; },
      [](std::time_t t) {
        platform::YerelZaman z{};
        const std::time_t yerel = t + 3 * 3600;
        z.tm = *std::gmtime(&yerel);
        z.utcFarkiSn = 3 * 3600;
        return z;
      },
      [] { return std::string("henuz yok"); },
  };
}

TEST(SaglikIsleyici, ReportsTenMembersInKeyOrder) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Ofis Lazer", "ZDesigner GK420d & co"});
  sahte.varsayilaniAyarla("Ofis Lazer");
  const auto isleyici =
      saglikIsleyici(sahte.tablo(), sabitKaynaklar(std::chrono::seconds(2 * 60 + 59)));
  IstekKurucu k("GET", "/saglik", std::string("{\"okunmaz\":true}"));
  k.baslik("Origin", izinli);
  const http::Cevap c = calistir(isleyici, k.i);

  EXPECT_EQ(c.durum, 200u);
  const std::string beklenen =
      std::string("{\"baslama\":\"2023-11-15T01:13:20+03:00\",\"calisma_dk\":2,\"durum\":\"ok\",") +
      "\"exe\":\"C:\\\\Tavrinel\\\\TavrinelZebraAjani.exe\",\"son_guncelleme_kontrolu\":\"henuz "
      "yok\"," +
      "\"surum\":" + jsonMetin(ayarlar::surum) +
      ",\"varsayilan\":\"ZDesigner GK420d \\u0026 co\",\"windows\":" +
      (platform::windowsYapisi() ? "true" : "false") +
      ",\"yazicilar\":[\"Ofis Lazer\",\"ZDesigner GK420d \\u0026 co\"],\"yontem\":" +
      jsonMetin(platform::yazdirmaYontemi()) + "}\n";
  EXPECT_EQ(c.govde, beklenen);
  ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr);
  EXPECT_EQ(*c.baslik("Content-Type"), "application/json; charset=utf-8");
  // The server reads no body for a route that takes none.
  EXPECT_EQ(saglikRotasi(sahte.tablo(), sabitKaynaklar({})).govdeSiniri, 0u)
      << "the body is not read";
}

TEST(SaglikIsleyici, TheChosenPrinterIsAskedForBeforeTheList) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Ofis Lazer"});
  sahte.varsayilaniAyarla("Ofis Lazer");
  calistir(saglikIsleyici(sahte.tablo(), sabitKaynaklar({})), IstekKurucu("GET", "/saglik").i);
  // varsayilanYazici lists and asks for the system default; yazicilar lists once more after it.
  const auto cagrilar = sahte.cagrilar();
  ASSERT_FALSE(cagrilar.empty());
  std::size_t varsayilanSorgusu = cagrilar.size();
  for (std::size_t n = 0; n < cagrilar.size(); ++n) {
    if (cagrilar[n].ad == "GetDefaultPrinterW") varsayilanSorgusu = n;
  }
  ASSERT_LT(varsayilanSorgusu, cagrilar.size());
  EXPECT_EQ(cagrilar.back().ad, "EnumPrintersW");
  bool sonraListelendi = false;
  for (std::size_t n = varsayilanSorgusu + 1; n < cagrilar.size(); ++n) {
    sonraListelendi = sonraListelendi || cagrilar[n].ad == "EnumPrintersW";
  }
  EXPECT_TRUE(sonraListelendi);
}

TEST(SaglikIsleyici, TheUptimeIsInWholeMinutes) {
  SahteSpooler sahte;
  const std::pair<std::chrono::steady_clock::duration, std::int64_t> durumlar[] = {
      {std::chrono::seconds(0), 0},
      {std::chrono::seconds(59), 0},
      {std::chrono::seconds(60), 1},
      {std::chrono::seconds(2 * 60 + 59), 2},
      {std::chrono::hours(49) + std::chrono::milliseconds(999), 49 * 60},
  };
  for (const auto& [gecen, dakika] : durumlar) {
    const http::Cevap c = calistir(saglikIsleyici(sahte.tablo(), sabitKaynaklar(gecen)),
                                   IstekKurucu("GET", "/saglik").i);
    const auto j = nlohmann::json::parse(c.govde);
    EXPECT_EQ(j["calisma_dk"], dakika) << dakika;
  }
}

TEST(SaglikIsleyici, ReportsEvenWhenThereIsNoPrinter) {
  SahteSpooler sahte;
  const http::Cevap c =
      calistir(saglikIsleyici(sahte.tablo(), sabitKaynaklar({}, std::nullopt)),
               IstekKurucu("POST", "/saglik").baslik("Origin", "https://kotu.example").i);
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(c.baslik("Access-Control-Allow-Origin"), nullptr);
  const auto j = nlohmann::json::parse(c.govde);
  EXPECT_EQ(j.size(), 10u);
  EXPECT_EQ(j["durum"], "ok");
  EXPECT_EQ(j["varsayilan"], "");
  EXPECT_TRUE(j["yazicilar"].is_array());
  EXPECT_TRUE(j["yazicilar"].empty());
  EXPECT_EQ(j["exe"], "");
  EXPECT_NE(c.govde.find("\"yazicilar\":[]"), std::string::npos);
}

TEST(SaglikIsleyici, APreflightDoesNotCallTheSpooler) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Zebra"});
  IstekKurucu k("OPTIONS", "/saglik", std::string());
  k.baslik("Origin", izinli);
  const http::Cevap c = calistir(saglikIsleyici(sahte.tablo(), sabitKaynaklar({})), k.i);
  EXPECT_EQ(c.durum, 204u);
  EXPECT_TRUE(c.govde.empty());
  ASSERT_NE(c.baslik("Content-Type"), nullptr);
  ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr);
  EXPECT_TRUE(sahte.cagrilar().empty());
}

TEST(SaglikIsleyici, ReportsFromTheSystemsOwnSources) {
  SahteSpooler sahte;
  const http::Cevap c =
      calistir(saglikIsleyici(sahte.tablo(), sistemSaglikKaynaklari(baslamaZamani)),
               IstekKurucu("GET", "/saglik").i);
  const auto j = nlohmann::json::parse(c.govde);
  EXPECT_TRUE(std::regex_match(j["baslama"].get<std::string>(),
                               std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << j["baslama"];
  EXPECT_EQ(j["baslama"], rfc3339(platform::yerelZaman(baslamaZamani.duvar)));
  EXPECT_GE(j["calisma_dk"].get<std::int64_t>(), 0);
  EXPECT_EQ(j["exe"], platform::calisanExeYolu().value_or(""));
  EXPECT_EQ(j["son_guncelleme_kontrolu"], sonKontrol());
  EXPECT_EQ(j["surum"], ayarlar::surum);
}

// ---- Print endpoints -----------------------------------------------------------

TEST(YalnizcaBosluk, HoldsOnlyForTextsOfUnicodeWhiteSpace) {
  const std::pair<std::string, bool> durumlar[] = {
      {"", true},
      {" \t\n\v\f\r", true},
      {"\xc2\x85\xc2\xa0\xe1\x9a\x80", true},                      // U+0085 U+00A0 U+1680
      {"\xe2\x80\x80\xe2\x80\x8a\xe2\x80\xa8\xe2\x80\xa9", true},  // U+2000 U+200A U+2028 U+2029
      {"\xe2\x80\xaf\xe2\x81\x9f\xe3\x80\x80", true},              // U+202F U+205F U+3000
      {"\xe2\x80\x8b", false},                                     // U+200B is no White_Space
      {"\xef\xbb\xbf", false},                                     // U+FEFF neither
      {"\x1c", false},
      {" ^XA^XZ ", false},
      {" \xff ", false},  // an invalid byte
      {"\xc2", false},
  };
  for (const auto& [metin, bos] : durumlar) {
    EXPECT_EQ(yalnizcaBosluk(metin), bos) << jsonMetin(metin);
  }
}

std::string logAlani(std::string_view metin) {
  std::string d;
  logAlaniEkle(d, metin);
  return d;
}

TEST(LogAlani, ALongFieldIsCutBeforeItIsEscaped) {
  const std::string a255(255, 'a'), a256(256, 'a');
  const std::string c4 = "\xf0\x9f\x98\x80";  // one character of four bytes
  const std::pair<std::string, std::string> durumlar[] = {
      {a256, a256},
      {a256 + "b", a256 + "...(+1 bayt)"},
      {std::string(300, '\x01'),
       [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += "\\x01";
         return s + "...(+44 bayt)";
       }()},
      {std::string(1000000, '\n'),
       [] {
         std::string s;
         for (int i = 0; i < 256; ++i) s += "\\n";
         return s + "...(+999744 bayt)";
       }()},
      // The character that crosses the limit is left out whole.
      {a255 + c4, a255 + "...(+4 bayt)"},
      {std::string(254, 'a') + c4 + "z", std::string(254, 'a') + "...(+5 bayt)"},
      {std::string(252, 'a') + c4 + "z", std::string(252, 'a') + c4 + "...(+1 bayt)"},
      // Not UTF-8: a run of continuation bytes is cut at the limit.
      {std::string(300, '\x80'), std::string(256, '\x80') + "...(+44 bayt)"},
  };
  for (const auto& [girdi, beklenen] : durumlar) {
    EXPECT_EQ(logAlani(girdi), beklenen) << girdi.size();
  }
  // The error text of the spooler is not taken from the request: escaped,
  // never cut.
  EXPECT_EQ(logKacisi(std::string(300, 'e') + "\n"), std::string(300, 'e') + "\\n");
}

TEST(LogAlani, EscapesControlCharacters) {
  const std::pair<std::string, std::string> durumlar[] = {
      {"Zebra ZD220", "Zebra ZD220"},
      {"a\nb", "a\\nb"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("\0\x01\x1f\x7f", 4), "\\x00\\x01\\x1f\\x7f"},
      {"\\\\sunucu\\yazici", "\\\\sunucu\\yazici"},
      {"\xc3\xa7 \xe2\x80\xa8", "\xc3\xa7 \xe2\x80\xa8"},
  };
  for (const auto& [girdi, beklenen] : durumlar) {
    EXPECT_EQ(logAlani(girdi), beklenen);
  }
}

/// The fake with a Zebra printer and an office printer that is the system default.
struct YazdirOrtami {
  SahteSpooler sahte;
  LogYakalayici log;
  YazdirmaKaydi kayit;
  http::Isleyici yazdir = rotaninAdimlari(yazdirRotasi(false, sahte.tablo(), kayit));
  http::Isleyici test = rotaninAdimlari(yazdirRotasi(true, sahte.tablo(), kayit));

  YazdirOrtami() {
    sahte.yazicilariAyarla({"Ofis Lazer", "ZDesigner GK420d"});
    sahte.varsayilaniAyarla("Ofis Lazer");
  }
  http::Cevap gonder(bool testYolu, std::optional<std::string> govde, const char* kaynak = izinli,
                     const char* yontem = "POST") {
    IstekKurucu k(yontem, testYolu ? "/test" : "/yazdir", std::move(govde));
    if (kaynak) k.baslik("Origin", kaynak);
    return calistir(testYolu ? test : yazdir, k.i);
  }
  /// The bytes of the only job, or nothing when there was not exactly one.
  std::optional<std::string> tekIs() const {
    const auto isler = sahte.isler();
    if (isler.size() != 1) return std::nullopt;
    return isler[0].bayt;
  }
};

TEST(YazdirIsleyici, APreflightDoesNothing) {
  YazdirOrtami o;
  for (bool testYolu : {false, true}) {
    IstekKurucu k("OPTIONS", testYolu ? "/test" : "/yazdir", std::string(R"({"zpl":"^XA^XZ"})"));
    k.baslik("Origin", izinli);
    const http::Cevap c = calistir(testYolu ? o.test : o.yazdir, k.i);
    EXPECT_EQ(c.durum, 204u);
    EXPECT_TRUE(c.govde.empty());
    ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr);
    EXPECT_TRUE(basliktaCevaplanir(k.i));
  }
  EXPECT_TRUE(o.sahte.cagrilar().empty());
  EXPECT_TRUE(o.log.mesajlar().empty());
}

TEST(YazdirIsleyici, AForbiddenOriginIsRefusedWithoutReadingOrPrinting) {
  YazdirOrtami o;
  for (bool testYolu : {false, true}) {
    IstekKurucu k("POST", testYolu ? "/test" : "/yazdir", std::string(R"({"zpl":"^XA^XZ"})"));
    k.baslik("Origin", "https://kotu.example");
    const http::Cevap c = calistir(testYolu ? o.test : o.yazdir, k.i);
    EXPECT_EQ(c.durum, 403u);
    EXPECT_EQ(c.govde, hataGovdesi("izin verilmeyen kaynak"));
    EXPECT_EQ(c.baslik("Access-Control-Allow-Origin"), nullptr);
    EXPECT_EQ(*c.baslik("Content-Type"), "application/json; charset=utf-8");
    EXPECT_TRUE(basliktaCevaplanir(k.i));
  }
  EXPECT_TRUE(o.sahte.cagrilar().empty());
  EXPECT_TRUE(o.log.mesajlar().empty());
}

TEST(YazdirIsleyici, FollowsTheFetchMetadataRule) {
  struct Durum {
    const char* kaynak;  // null: no Origin header
    const char* site;    // null: no Sec-Fetch-Site
    const char* mod;     // null: no Sec-Fetch-Mode
    bool reddedilir;
  };
  const Durum durumlar[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, "none", "navigate", false},
      {nullptr, "none", "no-cors", false},
      {nullptr, "same-origin", "no-cors", false},
      {nullptr, "none", nullptr, false},
      // Another site's frame, link, form or window: refused like a fetch.
      {nullptr, "cross-site", "navigate", true},
      {nullptr, "same-site", "navigate", true},
      {nullptr, "CROSS-SITE", "Navigate", true},
      {nullptr, "cross-site", "nested-navigate", true},
      {nullptr, "cross-site", "no-cors", true},
      {nullptr, "cross-site", "cors", true},
      {nullptr, "cross-site", nullptr, true},
      {nullptr, "same-site", "no-cors", true},
      {nullptr, "same-site", "cors", true},
      {nullptr, "Cross-Site", "no-cors", true},
      {"", "cross-site", "no-cors", true},
      {"", nullptr, nullptr, false},
      {izinli, "cross-site", "cors", false},
      {izinli, "same-site", "no-cors", false},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    for (bool testYolu : {false, true}) {
      IstekKurucu k("POST", testYolu ? "/test" : "/yazdir", std::string(R"({"zpl":"^XA^XZ"})"));
      if (d.kaynak) k.baslik("Origin", d.kaynak);
      if (d.site) k.baslik("Sec-Fetch-Site", d.site);
      if (d.mod) k.baslik("Sec-Fetch-Mode", d.mod);
      const http::Cevap c = calistir(testYolu ? o.test : o.yazdir, k.i);
      const std::string ad = std::string(d.kaynak ? d.kaynak : "(yok)") + " " +
                             (d.site ? d.site : "(yok)") + " " + (d.mod ? d.mod : "(yok)") +
                             (testYolu ? " /test" : " /yazdir");
      EXPECT_EQ(c.durum, d.reddedilir ? 403u : 200u) << ad;
      EXPECT_EQ(basliktaCevaplanir(k.i), d.reddedilir) << ad;
    }
    EXPECT_EQ(o.sahte.isler().size(), d.reddedilir ? 0u : 2u);
    EXPECT_EQ(o.log.mesajlar().size(), d.reddedilir ? 0u : 2u);
    if (d.reddedilir) {
      EXPECT_TRUE(o.sahte.cagrilar().empty());
    }
  }
}

TEST(YazdirIsleyici, ASixByteLabelGoesToTheZebraPrinter) {
  YazdirOrtami o;
  IstekKurucu k("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})"));
  k.baslik("Origin", izinli);
  const http::Cevap c = calistir(o.yazdir, k.i);
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(
      c.govde,
      "{\"bayt\":6,\"hedef\":\"yazici\",\"is\":1,\"ok\":true,\"yazici\":\"ZDesigner GK420d\"}\n");
  EXPECT_EQ(*c.baslik("Access-Control-Allow-Origin"), izinli);
  EXPECT_EQ(yazdirRotasi(false, o.sahte.tablo(), o.kayit).govdeSiniri, 1048576u);
  const auto isler = o.sahte.isler();
  ASSERT_EQ(isler.size(), 1u);
  EXPECT_EQ(isler[0].yazici, "ZDesigner GK420d");
  EXPECT_EQ(isler[0].bayt, "^XA^XZ");
  EXPECT_EQ(o.log.mesajlar(),
            std::vector<std::string>{
                "/yazdir http://localhost:3001 -> ZDesigner GK420d (6 bayt) hata=<nil>\n"});
}

TEST(YazdirIsleyici, ChecksThePrinterAndTheLabel) {
  struct Durum {
    const char* ad;
    bool testYolu;
    std::optional<std::string> govde;
    std::vector<std::string> yazicilar;
    unsigned durum;
    std::string govdeBeklenen;  // the whole reply body, or the "yazici" of a success
  };
  const std::vector<std::string> iki = {"Ofis Lazer", "ZDesigner GK420d"};
  const Durum durumlar[] = {
      {"bos govde, yazici var", false, std::string(), iki, 400, hataGovdesi("zpl bos")},
      {"govde hic yok", false, std::nullopt, iki, 400, hataGovdesi("zpl bos")},
      {"bos govde, yazici yok", false, std::string(), {}, 400, hataGovdesi("Yazici bulunamadi")},
      {"null govde", false, std::string("null"), iki, 400, hataGovdesi("zpl bos")},
      {"yalniz bosluk etiket", false, std::string(R"({"zpl":" \r\n\t\u00a0\u3000\u2028"})"), iki,
       400, hataGovdesi("zpl bos")},
      {"yazici yok, etiket de bos: once yazici",
       false,
       std::string(R"({"zpl":" "})"),
       {},
       400,
       hataGovdesi("Yazici bulunamadi")},
      {"adi verilen yazici",
       false,
       std::string(R"({"yazici":"Ofis Lazer","zpl":"^XA^XZ"})"),
       {"Ofis Lazer"},
       200,
       "Ofis Lazer"},
      {"harf duyarsiz anahtarlar", false, std::string(R"({"YAZICI":"Ofis Lazer","Zpl":"^XA^XZ"})"),
       iki, 200, "Ofis Lazer"},
      {"/yazdir en ve boyu yok sayar", false,
       std::string(R"({"zpl":"^XA^XZ","en":5000,"boy":-5000})"), iki, 200, "ZDesigner GK420d"},
      {"/test zpl'i yok sayar, asla zpl bos demez", true, std::string(R"({"zpl":"   "})"), iki, 200,
       "ZDesigner GK420d"},
      {"/test yazici yoksa", true, std::string(), {}, 400, hataGovdesi("Yazici bulunamadi")},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    o.sahte.yazicilariAyarla(d.yazicilar);
    o.sahte.varsayilaniAyarla(std::optional<std::u16string>());
    const http::Cevap c = o.gonder(d.testYolu, d.govde);
    EXPECT_EQ(c.durum, d.durum) << d.ad;
    if (d.durum == 200) {
      ASSERT_EQ(o.sahte.isler().size(), 1u) << d.ad;
      EXPECT_EQ(nlohmann::json::parse(c.govde)["yazici"], d.govdeBeklenen) << d.ad;
      EXPECT_EQ(o.log.mesajlar().size(), 1u) << d.ad;
    } else {
      EXPECT_EQ(c.govde, d.govdeBeklenen) << d.ad;
      EXPECT_TRUE(o.sahte.isler().empty()) << d.ad;
      EXPECT_TRUE(o.log.mesajlar().empty()) << d.ad;
    }
  }
}

TEST(YazdirIsleyici, ADecodingErrorIsAnsweredWithTheReadersMessage) {
  std::string kesik = R"({"zpl":")" + std::string(2 * 1048576, 'A') + R"("})";
  const std::string durumlar[] = {
      "  \n", "[]", R"("^XA^XZ")", R"({"en":"5"})", R"({"zpl":"a"} x)", R"({"en":1e400})", kesik};
  for (const auto& govde : durumlar) {
    for (bool testYolu : {false, true}) {
      YazdirOrtami o;
      const http::Cevap c = o.gonder(testYolu, govde);
      istek r;
      std::string mesaj;
      ASSERT_FALSE(istekCoz(std::string_view(govde).substr(0, 1048576), &r, &mesaj));
      EXPECT_EQ(c.durum, 400u) << govde.substr(0, 40);
      EXPECT_EQ(c.govde, hataGovdesi(mesaj)) << govde.substr(0, 40);
      EXPECT_TRUE(o.sahte.cagrilar().empty());
      EXPECT_TRUE(o.log.mesajlar().empty());
    }
  }
}

TEST(YazdirIsleyici, TheTestPathChoosesTheLabelSize) {
  struct Durum {
    std::optional<std::string> govde;
    const char* yontem;
    double en, boy;  // the size of the label expected
  };
  const Durum durumlar[] = {
      {std::nullopt, "GET", 50, 40},
      {std::string(), "POST", 50, 40},
      {std::string("{}"), "POST", 50, 40},
      {std::string("null"), "POST", 50, 40},
      {std::string(R"({"en":0,"boy":0})"), "POST", 50, 40},
      {std::string(R"({"en":-0,"boy":-0.0})"), "POST", 50, 40},
      {std::string(R"({"en":null,"boy":null})"), "POST", 50, 40},
      {std::string(R"({"en":76.2,"boy":50.8})"), "POST", 76.2, 50.8},
      {std::string(R"({"en":76.2})"), "POST", 76.2, 40},
      {std::string(R"({"boy":30})"), "PUT", 50, 30},
      {std::string(R"({"en":-10,"boy":-0.5})"), "POST", -10, -0.5},
      {std::string(R"({"en":1000,"boy":-1000})"), "POST", 1000, -1000},
      {std::string(R"({"en":1e-300})"), "POST", 1e-300, 40},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    const http::Cevap c = o.gonder(true, d.govde, izinli, d.yontem);
    const std::string beklenen = olcuTestiZpl(d.en, d.boy);
    EXPECT_EQ(c.durum, 200u) << d.govde.value_or("(yok)");
    EXPECT_EQ(o.tekIs(), beklenen) << d.govde.value_or("(yok)");
    EXPECT_EQ(c.govde, jsonYaz(JsonNesne{{"bayt", static_cast<std::int64_t>(beklenen.size())},
                                         {"hedef", std::string("yazici")},
                                         {"is", std::int64_t{1}},
                                         {"ok", true},
                                         {"yazici", std::string("ZDesigner GK420d")}}) +
                           "\n");
  }
  YazdirOrtami o;
  o.gonder(true, std::nullopt, nullptr, "GET");
  ASSERT_TRUE(o.tekIs());
  EXPECT_EQ(o.tekIs()->size(), 487u);
  EXPECT_EQ(o.log.mesajlar(),
            std::vector<std::string>{"/test  -> ZDesigner GK420d (487 bayt) hata=<nil>\n"});
}

TEST(YazdirIsleyici, TheTestPathLimitsTheLabelSize) {
  struct Durum {
    const char* govde;
    bool reddedilir;
  };
  const Durum durumlar[] = {
      {R"({"en":1000,"boy":1000})", false},
      {R"({"en":-1000,"boy":-1000})", false},
      {R"({"en":1000.0001})", true},
      {R"({"boy":1001})", true},
      {R"({"en":-1000.5})", true},
      {R"({"boy":-5000,"en":50})", true},
      {R"({"en":1e308})", true},
      {R"({"en":10,"boy":2000,"zpl":"^XA^XZ"})", true},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    const http::Cevap c = o.gonder(true, std::string(d.govde));
    if (d.reddedilir) {
      EXPECT_EQ(c.durum, 400u) << d.govde;
      EXPECT_EQ(c.govde, hataGovdesi("olcu siniri asildi: en ve boy en fazla 1000 mm")) << d.govde;
      EXPECT_TRUE(o.sahte.cagrilar().empty()) << d.govde;
      EXPECT_TRUE(o.log.mesajlar().empty()) << d.govde;
    } else {
      EXPECT_EQ(c.durum, 200u) << d.govde;
      EXPECT_EQ(o.sahte.isler().size(), 1u) << d.govde;
    }
  }
}

TEST(YazdirIsleyici, AnUnknownPrinterIs500WithTheOpenError) {
  YazdirOrtami o;
  o.sahte.mesajAyarla(gecersizYaziciAdi, "Yazici adi gecersiz.");
  const std::string beklenenHata = *hamGonder("Yok Boyle", "^XA^XZ", o.sahte.tablo()).hata;
  ASSERT_NE(beklenenHata.find("Yazici adi gecersiz."), std::string::npos);
  o.sahte.kayitlariSil();

  const http::Cevap c = o.gonder(false, std::string(R"({"yazici":"Yok Boyle","zpl":"^XA^XZ"})"));
  EXPECT_EQ(c.durum, 500u);
  EXPECT_EQ(c.govde, hataGovdesi(beklenenHata));
  EXPECT_TRUE(o.sahte.isler().empty());
  EXPECT_EQ(o.log.mesajlar(),
            std::vector<std::string>{
                "/yazdir http://localhost:3001 -> Yok Boyle (6 bayt) hata=" + beklenenHata + "\n"});
}

TEST(YazdirIsleyici, ANamedPrinterIsUsedAsItIs) {
  YazdirOrtami o;
  const http::Cevap c = o.gonder(false, std::string(R"({"yazici":" Ofis Lazer","zpl":"^XA^XZ"})"));
  EXPECT_EQ(c.durum, 500u);
  const auto cagrilar = o.sahte.cagriMetinleri();
  ASSERT_FALSE(cagrilar.empty());
  EXPECT_EQ(cagrilar.front(), "OpenPrinterW(\" Ofis Lazer\", null)");
  for (const auto& cagri : cagrilar) EXPECT_EQ(cagri.rfind("EnumPrintersW", 0), std::string::npos);
}

TEST(YazdirIsleyici, SendsTheDecodedBytesAndCountsThem) {
  struct Durum {
    std::string zpl;      // as it stands in the JSON body
    std::string baytlar;  // what reaches the printer
  };
  const Durum durumlar[] = {
      {"^XA^FD\xc3\xa7^XZ", "^XA^FD\xc3\xa7^XZ"},
      {"^XA^FD\\u00e7^XZ", "^XA^FD\xc3\xa7^XZ"},
      {" ^XA^XZ\\n", " ^XA^XZ\n"},
      {"\\r\\n^XA^XZ\\u3000", "\r\n^XA^XZ\xe3\x80\x80"},
      {"\xe2\x80\x8b", "\xe2\x80\x8b"},
      {"^FD\xff^FS", "^FD\xef\xbf\xbd^FS"},
      {"^FD\\ud800^FS", "^FD\xef\xbf\xbd^FS"},
      {"^FD\\ud83d\\ude00^FS", "^FD\xf0\x9f\x98\x80^FS"},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    const http::Cevap c = o.gonder(false, "{\"zpl\":\"" + d.zpl + "\"}");
    EXPECT_EQ(c.durum, 200u) << d.zpl;
    EXPECT_EQ(o.tekIs(), d.baytlar) << d.zpl;
    const auto j = nlohmann::json::parse(c.govde);
    EXPECT_EQ(j["bayt"], d.baytlar.size()) << d.zpl;
  }
}

TEST(YazdirIsleyici, Zpl64BytesGoAsTheyAre) {
  std::string tumBaytlar;
  for (int b = 0; b < 256; ++b) tumBaytlar += static_cast<char>(b);
  struct Durum {
    const char* ad;
    bool testYolu;
    std::string govde;
    unsigned durum;
    std::string beklenen;  // the job's bytes, or the reply's error text
  };
  const Durum durumlar[] = {
      {"kod sayfasi etiketi", false, R"({"zpl64":"XkNJMF5YQV5GRMdhbP1eRlNeWFo="})", 200,
       "^CI0^XA^FD\xc7"
       "al\xfd^FS^XZ"},
      {"256 bayt degeri", false,
       R"({"Zpl64":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8gISIjJCUmJygpKissLS4vMDEyMzQ1Njc4OTo7PD0+P0BBQkNERUZHSElKS0xNTk9QUVJTVFVWV1hZWltcXV5fYGFiY2RlZmdoaWprbG1ub3BxcnN0dXZ3eHl6e3x9fn+AgYKDhIWGh4iJiouMjY6PkJGSk5SVlpeYmZqbnJ2en6ChoqOkpaanqKmqq6ytrq+wsbKztLW2t7i5uru8vb6/wMHCw8TFxsfIycrLzM3Oz9DR0tPU1dbX2Nna29zd3t/g4eLj5OXm5+jp6uvs7e7v8PHy8/T19vf4+fr7/P3+/w=="})",
       200, tumBaytlar},
      {"bos zpl yaninda", false, R"({"zpl":"","zpl64":"XlhBXlha"})", 200, "^XA^XZ"},
      {"ikisi birlikte", false, R"({"zpl":"^XA^XZ","zpl64":"XlhBXlha"})", 400,
       "zpl ve zpl64 birlikte verilemez"},
      {"dolgu bitleri sifir degil", false, R"({"zpl64":"XlhBXlh="})", 400, "zpl64 gecersiz"},
      {"dolgusuz", false, R"({"zpl64":"XlhBXlg"})", 400, "zpl64 gecersiz"},
      {"bosluklu", false, R"({"zpl64":"XlhB\nXlha"})", 400, "zpl64 gecersiz"},
      {"bos metin", false, R"({"zpl64":""})", 400, "zpl bos"},
      {"bosluga cozulen", false, R"({"zpl64":"IAkNCg=="})", 400, "zpl bos"},
      {"/test zpl64'u okumaz", true, R"({"zpl":"^XA^XZ","zpl64":"gecersiz"})", 200,
       olcuTestiZpl(50, 40)},
  };
  for (const auto& d : durumlar) {
    YazdirOrtami o;
    const http::Cevap c = o.gonder(d.testYolu, d.govde);
    EXPECT_EQ(c.durum, d.durum) << d.ad;
    if (d.durum == 200) {
      EXPECT_EQ(o.tekIs(), d.beklenen) << d.ad;
      EXPECT_EQ(nlohmann::json::parse(c.govde)["bayt"], d.beklenen.size()) << d.ad;
      ASSERT_EQ(o.log.mesajlar().size(), 1u) << d.ad;
      EXPECT_NE(o.log.mesajlar()[0].find("(" + std::to_string(d.beklenen.size()) + " bayt)"),
                std::string::npos)
          << d.ad;
    } else {
      EXPECT_EQ(c.govde, hataGovdesi(d.beklenen)) << d.ad;
      EXPECT_TRUE(o.sahte.isler().empty()) << d.ad;
      EXPECT_TRUE(o.log.mesajlar().empty()) << d.ad;
    }
  }
  // A wrong type is the decoder's refusal, on either path.
  for (bool testYolu : {false, true}) {
    YazdirOrtami o;
    const http::Cevap c = o.gonder(testYolu, R"({"zpl64":5})");
    EXPECT_EQ(c.durum, 400u);
    EXPECT_EQ(c.govde, hataGovdesi(R"(json: "zpl64" metin olmali, sayi verildi)"));
    EXPECT_TRUE(o.sahte.cagrilar().empty());
  }
}

TEST(YazdirIsleyici, TheRequestsFieldsInTheLogLineStayShort) {
  YazdirOrtami o;
  const std::string uzun(200000, 'Y');
  IstekKurucu k("POST", "/yazdir/" + uzun,
                std::string("{\"yazici\":\"" + uzun + "\",\"zpl\":\"^XA^XZ\"}"));
  k.baslik("Origin", "http://localhost:3001");
  const http::Cevap c = calistir(o.yazdir, k.i);
  EXPECT_EQ(c.durum, 500u);
  const auto m = o.log.mesajlar();
  ASSERT_EQ(m.size(), 1u);
  const std::string kesik =
      std::string(256, 'Y') + "...(+" + std::to_string(uzun.size() - 256) + " bayt)";
  EXPECT_EQ(
      m[0].rfind("/yazdir/" + std::string(248, 'Y') + "...(+" + std::to_string(uzun.size() - 248) +
                     " bayt) http://localhost:3001 -> " + kesik + " (6 bayt) hata=OpenPrinter",
                 0),
      0u)
      << m[0].substr(0, 600);
  EXPECT_LT(m[0].size(), 1200u);
}

TEST(YazdirIsleyici, TheLogLineEscapesControlCharacters) {
  YazdirOrtami o;
  o.sahte.yazicilariAyarla({"Zebra\n2024/01/01 00:00:00 sahte satir\r"});
  const http::Cevap c = o.gonder(false, std::string(R"({"zpl":"^XA^XZ"})"), nullptr);
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(o.log.mesajlar(),
            std::vector<std::string>{
                "/yazdir  -> Zebra\\n2024/01/01 00:00:00 sahte satir\\r (6 bayt) hata=<nil>\n"});
  // The reply carries the name as it is: JSON escapes it there.
  EXPECT_EQ(nlohmann::json::parse(c.govde)["yazici"], "Zebra\n2024/01/01 00:00:00 sahte satir\r");
}

// ---- Idempotency-Key ---------------------------------------------------------------

/// A print request with an Idempotency-Key.
http::Cevap anahtarla(YazdirOrtami& o, bool testYolu, const std::string& govde,
                      const std::string& anahtar) {
  IstekKurucu k("POST", testYolu ? "/test" : "/yazdir", govde);
  k.baslik("Origin", izinli);
  k.baslik("Idempotency-Key", anahtar);
  return calistir(testYolu ? o.test : o.yazdir, k.i);
}

TEST(IdempotencyKey, TheSameRequestPrintsOnceAndGetsTheSameReply) {
  YazdirOrtami o;
  const std::string govde = R"({"zpl":"^XA^FDbir^FS^XZ"})";
  const http::Cevap ilk = anahtarla(o, false, govde, "anahtar-1");
  ASSERT_EQ(ilk.durum, 200u);
  const http::Cevap ikinci = anahtarla(o, false, govde, "anahtar-1");
  EXPECT_EQ(ikinci.durum, 200u);
  EXPECT_EQ(ikinci.govde, ilk.govde);
  EXPECT_EQ(*ikinci.baslik("Access-Control-Allow-Origin"), izinli);
  EXPECT_EQ(o.sahte.isler().size(), 1u);
  // The same key on the other path is another request.
  EXPECT_EQ(anahtarla(o, true, govde, "anahtar-1").durum, 422u);
  // A new key prints again.
  EXPECT_EQ(anahtarla(o, false, govde, "anahtar-2").durum, 200u);
  EXPECT_EQ(o.sahte.isler().size(), 2u);
  EXPECT_EQ(o.log.mesajlar(),
            (std::vector<std::string>{
                "/yazdir http://localhost:3001 -> ZDesigner GK420d (15 bayt) hata=<nil>\n",
                "/yazdir http://localhost:3001 -> ZDesigner GK420d (15 bayt) hata=tekrar\n",
                "/yazdir http://localhost:3001 -> ZDesigner GK420d (15 bayt) hata=<nil>\n",
            }));
}

TEST(IdempotencyKey, AnotherRequestOrABadKeyIsRefusedAndAFailureIsNotKept) {
  YazdirOrtami o;
  ASSERT_EQ(anahtarla(o, false, R"({"zpl":"^XA^XZ"})", "k").durum, 200u);
  struct Durum {
    const char* ad;
    std::string govde, anahtar;
    unsigned durum;
    std::string hata;
  };
  const Durum durumlar[] = {
      {"baska govde", R"({"zpl":"^XA^FD2^XZ"})", "k", 422,
       "Idempotency-Key baska bir istekle kullanildi"},
      {"baska yazici", R"({"zpl":"^XA^XZ","yazici":"Ofis Lazer"})", "k", 422,
       "Idempotency-Key baska bir istekle kullanildi"},
      {"bos anahtar", R"({"zpl":"^XA^XZ"})", "", 400, "Idempotency-Key gecersiz"},
      {"bosluklu anahtar", R"({"zpl":"^XA^XZ"})", "a b", 400, "Idempotency-Key gecersiz"},
      {"uzun anahtar", R"({"zpl":"^XA^XZ"})", std::string(256, 'a'), 400,
       "Idempotency-Key gecersiz"},
      {"ASCII olmayan", R"({"zpl":"^XA^XZ"})", "\xc3\xa7", 400, "Idempotency-Key gecersiz"},
  };
  for (const auto& d : durumlar) {
    const http::Cevap c = anahtarla(o, false, d.govde, d.anahtar);
    EXPECT_EQ(c.durum, d.durum) << d.ad;
    EXPECT_EQ(c.govde, hataGovdesi(d.hata)) << d.ad;
  }
  EXPECT_EQ(o.sahte.isler().size(), 1u);

  // A failed print keeps nothing: the retry with its key tries again.
  o.sahte.basarisizOlsun("OpenPrinterW", spooler::hata::erisimEngellendi);
  EXPECT_EQ(anahtarla(o, false, R"({"zpl":"^XA^FD3^XZ"})", "k3").durum, 500u);
  EXPECT_EQ(anahtarla(o, false, R"({"zpl":"^XA^FD3^XZ"})", "k3").durum, 200u);
  // So does a refused one.
  EXPECT_EQ(anahtarla(o, false, R"({"zpl":"  "})", "k4").durum, 400u);
  EXPECT_EQ(anahtarla(o, false, R"({"zpl":"^XA^FD4^XZ"})", "k4").durum, 200u);
  EXPECT_EQ(o.sahte.isler().size(), 3u);
}

TEST(IdempotencyKey, WhileTheFirstRequestIsAtTheSpoolerTheSecondGets409) {
  YazdirOrtami o;
  std::mutex m;
  std::condition_variable cv;
  bool iceride = false, birak = false;
  o.sahte.kancaKur("WritePrinter", [&] {
    std::unique_lock k(m);
    iceride = true;
    cv.notify_all();
    cv.wait(k, [&] { return birak; });
  });
  http::Cevap ilk;
  std::thread t([&] { ilk = anahtarla(o, false, R"({"zpl":"^XA^XZ"})", "k"); });
  {
    std::unique_lock k(m);
    cv.wait(k, [&] { return iceride; });
  }
  const http::Cevap ikinci = anahtarla(o, false, R"({"zpl":"^XA^XZ"})", "k");
  EXPECT_EQ(ikinci.durum, 409u);
  EXPECT_EQ(ikinci.govde, hataGovdesi("ayni Idempotency-Key ile istek suruyor"));
  {
    std::lock_guard k(m);
    birak = true;
  }
  cv.notify_all();
  t.join();
  o.sahte.kancaKur("WritePrinter", {});
  EXPECT_EQ(ilk.durum, 200u);
  EXPECT_EQ(anahtarla(o, false, R"({"zpl":"^XA^XZ"})", "k").govde, ilk.govde);
  EXPECT_EQ(o.sahte.isler().size(), 1u);
}

TEST(IdempotencyKey, ARetryAfterAFailureAtAnyStepPrintsAtMostOnce) {
  // Each spooler step failing once, then the same request with the same
  // key: a failure before the spooler had every byte is tried again; one
  // after it (the label may still print) answers the stored 500 again.
  // Never two jobs that hold the whole label.
  using Senaryo = SahteSpooler::Senaryo;
  constexpr spooler::DWORD erisim = spooler::hata::erisimEngellendi;
  struct Durum {
    const char* ad;
    std::vector<std::pair<const char*, Senaryo>> senaryolar;
    unsigned ilkDurum;
    std::string ilkGovde;  // empty: the success reply of job 1
    bool tekrarAyni;       // the retry gets the first reply byte for byte
    // The first job holds the label, but the spooler said it cancelled it.
    bool ilkIptal = false;
  };
  const std::string govde = R"({"zpl":"^XA^FDbir^FS^XZ"})";
  const std::string etiket = "^XA^FDbir^FS^XZ";
  const std::string erisimMetni = " başarısız (Access is denied.)";
  const std::string yazmaMetni = " başarısız (The system cannot write to the specified device.)";
  const std::vector<Durum> durumlar = {
      {"hata yok", {}, 200, "", true},
      {"OpenPrinterW",
       {{"OpenPrinterW", {erisim}}},
       500,
       hataGovdesi("OpenPrinter" + erisimMetni),
       false},
      {"StartDocPrinterW",
       {{"StartDocPrinterW", {erisim}}},
       500,
       hataGovdesi("StartDocPrinter" + erisimMetni),
       false},
      {"StartPagePrinter", {{"StartPagePrinter", {erisim}}}, 200, "", true},
      {"WritePrinter",
       {{"WritePrinter", {spooler::hata::yazmaHatasi}}},
       500,
       hataGovdesi("WritePrinter" + yazmaMetni),
       false},
      {"WritePrinter eksik yazdi",
       {{"WritePrinter", {std::nullopt, 3}}},
       500,
       hataGovdesi("WritePrinter" + yazmaMetni),
       false},
      {"EndPagePrinter",
       {{"EndPagePrinter", {erisim}}},
       500,
       R"({"hata":"EndPagePrinter)" + erisimMetni +
           R"(","is":1})"
           "\n",
       true},
      {"EndDocPrinter",
       {{"EndDocPrinter", {erisim}}},
       500,
       R"({"hata":"EndDocPrinter)" + erisimMetni +
           R"(","is":1})"
           "\n",
       true},
      {"EndDocPrinter isi iptal etti",
       {{"EndDocPrinter", {spooler::hata::isIptalEdildi}}},
       500,
       hataGovdesi("EndDocPrinter başarısız (The job was cancelled.)"),
       false,
       true},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    YazdirOrtami o;
    o.sahte.mesajAyarla(erisim, "Access is denied.");
    o.sahte.mesajAyarla(spooler::hata::yazmaHatasi,
                        "The system cannot write to the specified device.");
    o.sahte.mesajAyarla(spooler::hata::isIptalEdildi, "The job was cancelled.");
    for (const auto& [cagri, s] : d.senaryolar) o.sahte.senaryoEkle(cagri, s);

    const http::Cevap ilk = anahtarla(o, false, govde, "k");
    EXPECT_EQ(ilk.durum, d.ilkDurum);
    if (!d.ilkGovde.empty()) {
      EXPECT_EQ(ilk.govde, d.ilkGovde);
    }
    // A reply that names a job names one the agent follows at /isler/<n>.
    EXPECT_EQ(o.kayit.isler.bul(1).has_value(), ilk.govde.find("\"is\":1") != std::string::npos);

    const http::Cevap tekrar = anahtarla(o, false, govde, "k");
    if (d.tekrarAyni) {
      EXPECT_EQ(tekrar.durum, ilk.durum);
      EXPECT_EQ(tekrar.govde, ilk.govde);
    } else {
      EXPECT_EQ(tekrar.durum, 200u);
      EXPECT_NE(tekrar.govde, ilk.govde);
    }
    // A third try changes nothing any more.
    const http::Cevap ucuncu = anahtarla(o, false, govde, "k");
    EXPECT_EQ(ucuncu.durum, tekrar.durum);
    EXPECT_EQ(ucuncu.govde, tekrar.govde);

    int tamIsler = 0;
    const auto isler = o.sahte.isler();
    for (std::size_t n = 0; n < isler.size(); ++n)
      if (isler[n].bayt == etiket && !(n == 0 && d.ilkIptal)) ++tamIsler;
    // Printed once, or (the first job's outcome unknown) left to that one job.
    EXPECT_EQ(tamIsler, 1);
    EXPECT_EQ(o.log.mesajlar().back(),
              "/yazdir http://localhost:3001 -> ZDesigner GK420d (15 bayt) hata=tekrar\n");
  }
}

// ---- Jobs and printers -----------------------------------------------------------

TEST(IsNumarasi, ReadsOnlyAPlainDecimalThatFitsInADword) {
  const std::pair<const char*, std::optional<spooler::DWORD>> durumlar[] = {
      {"/isler/1", 1},
      {"/isler/42", 42},
      {"/isler/4294967295", 4294967295u},
      {"/isler/4294967296", std::nullopt},
      {"/isler/99999999999", std::nullopt},
      {"/isler/0", std::nullopt},
      {"/isler/007", std::nullopt},
      {"/isler/+7", std::nullopt},
      {"/isler/-7", std::nullopt},
      {"/isler/7a", std::nullopt},
      {"/isler/7/", std::nullopt},
      {"/isler/ 7", std::nullopt},
      {"/isler/", std::nullopt},
      {"/isler", std::nullopt},
      {"/is/7", std::nullopt},
  };
  for (const auto& [yol, no] : durumlar) EXPECT_EQ(isNumarasi(yol), no) << yol;
}

/// Timers that run only when the test moves the time on, as the server's
/// event loop would run them.
class ElleZamanlayici final : public Zamanlayici {
 public:
  struct Saati {
    Saat::time_point an;
    std::function<void()> is;
  };
  std::map<std::uint64_t, Saati> saatler;

  void kur(std::uint64_t kimlik, Saat::time_point an, std::function<void()> is) override {
    saatler[kimlik] = {an, std::move(is)};
  }
  void iptal(std::uint64_t kimlik) override { saatler.erase(kimlik); }
  /// Runs, once, every timer due by `an`; how many ran.
  int ilerle(Saat::time_point an) {
    std::vector<std::function<void()>> gelen;
    for (auto it = saatler.begin(); it != saatler.end();) {
      if (it->second.an > an) {
        ++it;
        continue;
      }
      gelen.push_back(std::move(it->second.is));
      it = saatler.erase(it);
    }
    for (auto& is : gelen) is();
    return int(gelen.size());
  }
};

/// The agent's routes over the fake, with its records.
struct RotaOrtami {
  SahteSpooler sahte;
  LogYakalayici log;
  ElleZamanlayici zaman;
  YazdirmaKaydi kayit;
  http::Yonlendirici y;

  RotaOrtami() {
    sahte.yazicilariAyarla({"Ofis Lazer", "ZDesigner GK420d", "Depo"});
    sahte.varsayilaniAyarla("Ofis Lazer");
    kayit.zamanlayici = &zaman;
    y.ekle("/yazdir", yazdirRotasi(false, sahte.tablo(), kayit));
    y.ekle("/test", yazdirRotasi(true, sahte.tablo(), kayit));
    y.ekle("/yazicilar", yazicilarRotasi(sahte.tablo()));
    y.agacEkle(std::string(islerOnEki), isRotasi(sahte.tablo(), kayit));
    y.agacEkle(std::string(yazicilarOnEki), yaziciRotasi(sahte.tablo(), kayit.sorgular));
    // The printers' answers are scripted: each address asked is noted.
    kayit.sorgular.sorguKoy([this](const TcpAdresi& a) {
      std::lock_guard k(sorguKilidi);
      sorulanlar.push_back(a);
      return yazicininSozu;
    });
  }
  std::mutex sorguKilidi;
  std::vector<TcpAdresi> sorulanlar;
  YaziciSozu yazicininSozu;

  /// Printer `ad` on a Standard TCP/IP port in RAW mode to `makine`:9100.
  void tcpYazici(const std::string& ad, const std::string& surucu, const std::string& makine) {
    sahte.portAyarla(ad, "IP_" + makine, surucu);
    sahte.portVerisiAyarla("IP_" + makine, hamPort(makine, 9100));
  }
  static spooler::PortVerisi1 hamPort(const std::string& makine, spooler::DWORD port,
                                      spooler::DWORD protokol = spooler::hamTcp) {
    spooler::PortVerisi1 p{};
    p.dwVersion = 1;
    p.dwProtocol = protokol;
    p.cbSize = sizeof p;
    for (std::size_t k = 0; k < makine.size(); ++k) p.sztHostAddress[k] = char16_t(makine[k]);
    p.dwPortNumber = port;
    return p;
  }
  http::Cevap istek(std::string yontem, std::string yol,
                    std::optional<std::string> govde = std::nullopt, const char* kaynak = izinli) {
    // The server hands a target over split in path and query.
    std::string sorgu;
    if (const auto soru = yol.find('?'); soru != std::string::npos) {
      sorgu = yol.substr(soru + 1);
      yol.resize(soru);
    }
    IstekKurucu k(std::move(yontem), std::move(yol), std::move(govde));
    k.i.sorgu = std::move(sorgu);
    if (kaynak) k.baslik("Origin", kaynak);
    http::Cevap c;
    y.isle(c, k.i);
    return c;
  }
  nlohmann::json json(const http::Cevap& c) { return nlohmann::json::parse(c.govde); }
  /// Calls of one entry point so far.
  int cagriSayisi(std::string_view ad) const {
    int n = 0;
    for (const auto& c : sahte.cagrilar()) n += c.ad == ad;
    return n;
  }
  /// A label to "Depo" whose job the queue holds, as a paused printer does;
  /// its number. `ekGovde`: more members of the body.
  spooler::DWORD bekleyenIs(const std::string& ekGovde = "") {
    const http::Cevap c =
        istek("POST", "/yazdir", R"({"zpl":"^XA^XZ","yazici":"Depo")" + ekGovde + "}");
    EXPECT_EQ(c.durum, 200u) << c.govde;
    const auto no = json(c)["is"].get<spooler::DWORD>();
    sahte.isDurumuAyarla(no, spooler::is::duraklatildi);
    return no;
  }
};

TEST(IslerYolu, GivesTheStateOfOurOwnJobsOnly) {
  RotaOrtami o;
  const http::Cevap yazdi =
      o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ","yazici":"Depo"})"));
  ASSERT_EQ(yazdi.durum, 200u);
  const auto no = o.json(yazdi)["is"].get<spooler::DWORD>();
  const std::string yol = "/isler/" + std::to_string(no);

  struct Adim {
    const char* ad;
    std::optional<spooler::DWORD> is;  // nothing: gone from the spooler
    spooler::DWORD yazici;
    std::string beklenen;
  };
  namespace isb = spooler::is;
  namespace yzb = spooler::yazici;
  const std::vector<Adim> adimlar = {
      {"duraklatilmis kuyrukta", 0, yzb::duraklatildi,
       R"({"durum":"bekletiliyor","is":1,"nedenler":["duraklatildi"],"yazici":"Depo"})"},
      {"cevrimdisi yaziciya gonderiliyor", isb::basiliyor, yzb::cevrimdisi,
       R"({"durum":"hata","is":1,"nedenler":["cevrimdisi"],"yazici":"Depo"})"},
      // Gone after an error: never "sent".
      {"hatadan sonra gitti", std::nullopt, 0,
       R"({"durum":"bilinmiyor","is":1,"nedenler":[],"yazici":"Depo"})"},
  };
  for (const auto& a : adimlar) {
    o.sahte.isDurumuAyarla(no, a.is);
    o.sahte.yaziciDurumuAyarla("Depo", a.yazici);
    const http::Cevap c = o.istek("GET", yol);
    EXPECT_EQ(c.durum, 200u) << a.ad;
    EXPECT_EQ(c.govde, a.beklenen + "\n") << a.ad;
  }

  // Another program's job, numbers never given, paths that are no job: 404.
  o.sahte.isDurumuAyarla(77, isb::basiliyor);
  for (const char* baska : {"/isler/77", "/isler/2", "/isler/01", "/isler/1x", "/isler/"}) {
    const http::Cevap c = o.istek("GET", baska);
    EXPECT_EQ(c.durum, 404u) << baska;
    EXPECT_EQ(c.govde, hataGovdesi("is bulunamadi")) << baska;
  }
  // The sender rules of the print paths, and preflights.
  EXPECT_EQ(o.istek("GET", yol, std::nullopt, "https://kotu.example").durum, 403u);
  EXPECT_EQ(o.istek("OPTIONS", yol).durum, 204u);
}

TEST(IslerYolu, AJobGoneFromTheQueueOnWindowsWasSent) {
  RotaOrtami o;
  const http::Cevap yazdi = o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})"));
  ASSERT_EQ(yazdi.durum, 200u);
  // The fake drops a finished job, as Windows does: sent.
  const http::Cevap c = o.istek("GET", "/isler/1");
  EXPECT_EQ(c.govde, R"({"durum":"gonderildi","is":1,"nedenler":[],"yazici":"ZDesigner GK420d"})"
                     "\n");
  // A cancelled job stays cancelled once it has gone.
  ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  o.sahte.isDurumuAyarla(2, spooler::is::siliniyor);
  EXPECT_EQ(o.json(o.istek("GET", "/isler/2"))["durum"], "iptal");
  o.sahte.isDurumuAyarla(2, std::nullopt);
  EXPECT_EQ(o.json(o.istek("GET", "/isler/2"))["durum"], "iptal");
  // A spooler that fails to answer is a 500 with its text.
  o.sahte.basarisizOlsun("OpenPrinterW", spooler::hata::erisimEngellendi);
  EXPECT_EQ(o.istek("GET", "/isler/1").durum, 500u);
}

TEST(YazicilarYolu, ListsTheStatesAndTheChosenPrinter) {
  RotaOrtami o;
  namespace yzb = spooler::yazici;
  o.sahte.yaziciDurumuAyarla("Ofis Lazer", 0, 0, 3);
  o.sahte.yaziciDurumuAyarla("ZDesigner GK420d", yzb::duraklatildi);
  o.sahte.yaziciDurumuAyarla("Depo", yzb::kagitBitti | yzb::hata);
  o.sahte.kayitlariSil();
  const http::Cevap c = o.istek("GET", "/yazicilar");
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(
      c.govde,
      R"({"yazicilar":[)"
      R"({"ad":"Ofis Lazer","durum":"mesgul","isler":3,"nedenler":[],"secilen":false},)"
      R"({"ad":"ZDesigner GK420d","durum":"duraklatildi","isler":0,"nedenler":["duraklatildi"],"secilen":true},)"
      R"({"ad":"Depo","durum":"hata","isler":0,"nedenler":["kagit-bitti"],"secilen":false}]})"
      "\n");
  // One listing; the system default was not needed.
  const auto cagrilar = o.sahte.cagriMetinleri();
  ASSERT_EQ(cagrilar.size(), 2u);
  EXPECT_EQ(cagrilar[0], "EnumPrintersW(6, null, 2, null, 0)");

  // Without a Zebra printer the system default is the one chosen.
  o.sahte.yazicilariAyarla({"Depo", "Ofis Lazer"});
  const auto j = o.json(o.istek("GET", "/yazicilar"));
  EXPECT_EQ(j["yazicilar"][0]["secilen"], false);
  EXPECT_EQ(j["yazicilar"][1]["secilen"], true);
  // No printers: an empty list.
  o.sahte.yazicilariAyarla({});
  EXPECT_EQ(o.istek("GET", "/yazicilar").govde, "{\"yazicilar\":[]}\n");
  EXPECT_EQ(o.istek("GET", "/yazicilar", std::nullopt, "https://kotu.example").durum, 403u);
}

// ---- Cancelling a job; a job's deadline ------------------------------------------

TEST(IsIptali, AWaitingJobIsCancelledASentOneGets409) {
  RotaOrtami o;
  const spooler::DWORD no = o.bekleyenIs();
  const std::string yol = "/isler/" + std::to_string(no);
  const std::string iptal = R"({"durum":"iptal","is":1,"nedenler":[],"yazici":"Depo"})"
                            "\n";
  o.sahte.kayitlariSil();
  http::Cevap c = o.istek("DELETE", yol);
  EXPECT_EQ(c.durum, 200u);
  EXPECT_EQ(c.govde, iptal);
  const auto cagrilar = o.sahte.cagriMetinleri();
  EXPECT_NE(std::find(cagrilar.begin(), cagrilar.end(), "SetJobW(h3, 1, 0, null, 5)"),
            cagrilar.end());
  EXPECT_EQ(o.sahte.acikTutamaclar(), 0);
  EXPECT_EQ(o.log.mesajlar().back(), "/isler/1 http://localhost:3001 -> Depo iptal hata=<nil>\n");
  // Once more, and a look at it: the same record, nothing asked of the spooler.
  o.sahte.kayitlariSil();
  EXPECT_EQ(o.istek("DELETE", yol).govde, iptal);
  EXPECT_EQ(o.istek("GET", yol).govde, iptal);
  EXPECT_TRUE(o.sahte.cagrilar().empty());

  // A job that went out: 409, and the spooler is not told to cancel it.
  ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  EXPECT_EQ(o.istek("DELETE", "/isler/2").durum, 409u);
  EXPECT_EQ(o.istek("DELETE", "/isler/2").govde, hataGovdesi("is zaten gonderildi"));
  // A job cancelled by someone else is "iptal" without a call.
  const spooler::DWORD baskasi = o.bekleyenIs();
  o.sahte.isDurumuAyarla(baskasi, spooler::is::silindi);
  EXPECT_EQ(o.json(o.istek("DELETE", "/isler/" + std::to_string(baskasi)))["durum"], "iptal");
  EXPECT_EQ(o.cagriSayisi("SetJobW"), 0);
}

TEST(IsIptali, FollowsTheSenderRulesAndReportsTheSpoolersRefusal) {
  RotaOrtami o;
  const spooler::DWORD no = o.bekleyenIs();
  const std::string yol = "/isler/" + std::to_string(no);
  o.sahte.kayitlariSil();
  EXPECT_EQ(o.istek("DELETE", yol, std::nullopt, "https://kotu.example").durum, 403u);
  {
    IstekKurucu k("DELETE", yol);
    k.baslik("Sec-Fetch-Site", "cross-site");
    http::Cevap c;
    o.y.isle(c, k.i);
    EXPECT_EQ(c.durum, 403u);
  }
  const http::Cevap on = o.istek("OPTIONS", yol);
  EXPECT_EQ(on.durum, 204u);
  EXPECT_EQ(*on.baslik("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE");
  for (const char* baska : {"/isler/77", "/isler/01", "/isler/"})
    EXPECT_EQ(o.istek("DELETE", baska).govde, hataGovdesi("is bulunamadi")) << baska;
  EXPECT_TRUE(o.sahte.cagrilar().empty());

  // The spooler refuses: 500 with its text, and the job is as it was.
  o.sahte.mesajAyarla(spooler::hata::erisimEngellendi, "Access is denied.");
  o.sahte.basarisizOlsun("SetJobW", spooler::hata::erisimEngellendi);
  const http::Cevap c = o.istek("DELETE", yol);
  EXPECT_EQ(c.durum, 500u);
  EXPECT_EQ(c.govde, hataGovdesi("SetJob başarısız (Access is denied.)"));
  EXPECT_EQ(
      o.log.mesajlar().back(),
      "/isler/1 http://localhost:3001 -> Depo iptal hata=SetJob başarısız (Access is denied.)\n");
  EXPECT_EQ(o.json(o.istek("GET", yol))["durum"], "bekletiliyor");
  // Refused because it went out meanwhile: 409.
  o.sahte.kancaKur("SetJobW", [&] { o.sahte.isDurumuAyarla(no, spooler::is::basildi); });
  o.sahte.basarisizOlsun("SetJobW", spooler::hata::gecersizParametre);
  EXPECT_EQ(o.istek("DELETE", yol).durum, 409u);
  // A spooler that does not answer the look first: 500, nothing cancelled.
  const spooler::DWORD ikinci = o.bekleyenIs();
  o.sahte.basarisizOlsun("OpenPrinterW", spooler::hata::erisimEngellendi);
  EXPECT_EQ(o.istek("DELETE", "/isler/" + std::to_string(ikinci)).govde,
            hataGovdesi("OpenPrinter başarısız (Access is denied.)"));
  EXPECT_EQ(o.cagriSayisi("SetJobW"), 2);
}

TEST(SonSure, AnInvalidValueIs400WithoutPrinting) {
  RotaOrtami o;
  const std::string aralik = "son_sure gecersiz: 1 ile 86400 saniye arasinda olmali";
  const std::vector<std::pair<std::string, std::string>> durumlar = {
      {R"("5")", R"(json: "son_sure" sayi olmali, metin verildi)"},
      {"true", R"(json: "son_sure" sayi olmali, mantiksal deger verildi)"},
      {"[2]", R"(json: "son_sure" sayi olmali, dizi verildi)"},
      {"0", aralik},
      {"-0", aralik},
      {"0.999", aralik},
      {"-5", aralik},
      {"86400.001", aralik},
      {"86401", aralik},
      {"1e300", aralik},
  };
  for (const char* yol : {"/yazdir", "/test"}) {
    for (const auto& [deger, hata] : durumlar) {
      const http::Cevap c =
          o.istek("POST", yol, R"({"zpl":"^XA^XZ","yazici":"Depo","son_sure":)" + deger + "}");
      EXPECT_EQ(c.durum, 400u) << yol << " " << deger;
      EXPECT_EQ(c.govde, hataGovdesi(hata)) << yol << " " << deger;
    }
  }
  EXPECT_TRUE(o.sahte.isler().empty());
  EXPECT_TRUE(o.zaman.saatler.empty());

  // Without timers the agent cannot keep the promise: nothing is printed.
  YazdirmaKaydi zamansiz;
  const auto yazdir = rotaninAdimlari(yazdirRotasi(false, o.sahte.tablo(), zamansiz));
  IstekKurucu k("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ","son_sure":5})"));
  EXPECT_EQ(calistir(yazdir, k.i).durum, 500u);
  EXPECT_TRUE(o.sahte.isler().empty());
}

TEST(SonSure, AValidValueSetsTheJobsTimer) {
  RotaOrtami o;
  struct Durum {
    const char* yol;
    std::string uye;               // the body's member after "zpl" and "yazici"
    std::optional<double> saniye;  // nothing: no timer
  };
  const std::vector<Durum> durumlar = {
      {"/yazdir", R"(,"son_sure":1)", 1},     {"/yazdir", R"(,"son_sure":86400)", 86400},
      {"/yazdir", R"(,"son_sure":2.5)", 2.5}, {"/yazdir", R"(,"SON_SURE":7)", 7},
      {"/test", R"(,"son_sure":3)", 3},       {"/yazdir", R"(,"son_sure":null)", std::nullopt},
      {"/yazdir", "", std::nullopt},
  };
  for (const auto& d : durumlar) {
    o.zaman.saatler.clear();
    const auto once = Zamanlayici::Saat::now();
    const http::Cevap c =
        o.istek("POST", d.yol, R"({"zpl":"^XA^XZ","yazici":"Depo")" + d.uye + "}");
    const auto sonra = Zamanlayici::Saat::now();
    ASSERT_EQ(c.durum, 200u) << d.uye << c.govde;
    if (!d.saniye) {
      EXPECT_TRUE(o.zaman.saatler.empty()) << d.uye;
      continue;
    }
    ASSERT_EQ(o.zaman.saatler.size(), 1u) << d.uye;
    const auto sure = std::chrono::duration_cast<Zamanlayici::Saat::duration>(
        std::chrono::duration<double>(*d.saniye));
    const auto an = o.zaman.saatler.begin()->second.an;
    EXPECT_GE(an, once + sure) << d.uye;
    EXPECT_LE(an, sonra + sure) << d.uye;
  }
}

TEST(SonSure, WhenTheTimeIsUpOnlyAJobStillWaitingIsCancelled) {
  // What each timer finds when it runs, and what the job is then.
  struct Durum {
    const char* ad;
    std::function<void(RotaOrtami&, spooler::DWORD)> once;  // before the time is up
    int saatSayisi;                                         // timers still set when the time is up
    int silme;                                              // SetJobW calls
    std::string durum;
    std::vector<std::string> nedenler;
  };
  namespace isb = spooler::is;
  const std::vector<Durum> durumlar = {
      {"bekleyen is iptal", [](RotaOrtami&, spooler::DWORD) {}, 1, 1, "iptal", {"sure-doldu"}},
      {"once gonderildi",
       [](RotaOrtami& o, spooler::DWORD no) { o.sahte.isDurumuAyarla(no, std::nullopt); },
       1,
       0,
       "gonderildi",
       {}},
      {"basildi",
       [](RotaOrtami& o, spooler::DWORD no) { o.sahte.isDurumuAyarla(no, isb::basildi); },
       1,
       0,
       "gonderildi",
       {}},
      {"once istekle iptal",
       [](RotaOrtami& o, spooler::DWORD no) {
         EXPECT_EQ(o.istek("DELETE", "/isler/" + std::to_string(no)).durum, 200u);
       },
       0,
       1,
       "iptal",
       {}},
      {"spooler reddetti",
       [](RotaOrtami& o, spooler::DWORD) {
         o.sahte.basarisizOlsun("SetJobW", spooler::hata::erisimEngellendi);
       },
       1,
       1,
       "bekletiliyor",
       {"duraklatildi"}},
  };
  for (const auto& d : durumlar) {
    RotaOrtami o;
    o.sahte.yaziciDurumuAyarla("Depo", spooler::yazici::duraklatildi);
    const auto simdi = Zamanlayici::Saat::now();
    const spooler::DWORD no = o.bekleyenIs(R"(,"son_sure":2)");
    d.once(o, no);
    // Not yet: nothing runs.
    EXPECT_EQ(o.zaman.ilerle(simdi + std::chrono::seconds(1)), 0) << d.ad;
    EXPECT_EQ(o.zaman.ilerle(simdi + std::chrono::seconds(3)), d.saatSayisi) << d.ad;
    EXPECT_EQ(o.cagriSayisi("SetJobW"), d.silme) << d.ad;
    const nlohmann::json j = o.json(o.istek("GET", "/isler/" + std::to_string(no)));
    EXPECT_EQ(j["durum"], d.durum) << d.ad;
    EXPECT_EQ(j["nedenler"], d.nedenler) << d.ad;
    EXPECT_EQ(o.sahte.acikTutamaclar(), 0) << d.ad;
  }

  RotaOrtami o;
  o.bekleyenIs(R"(,"son_sure":2)");
  o.zaman.ilerle(Zamanlayici::Saat::now() + std::chrono::seconds(3));
  EXPECT_EQ(o.log.mesajlar().back(), "son sure doldu: is 1 (Depo) iptal edildi\n");
  EXPECT_TRUE(o.sahte.isler()[0].silindi);
  // Another DELETE is the same record, with its reason.
  EXPECT_EQ(o.istek("DELETE", "/isler/1").govde,
            R"({"durum":"iptal","is":1,"nedenler":["sure-doldu"],"yazici":"Depo"})"
            "\n");
  EXPECT_EQ(o.cagriSayisi("SetJobW"), 1);

  // A refused cancel: the line carries the spooler's text, escaped.
  o.sahte.mesajAyarla(spooler::hata::erisimEngellendi, "Access\nis denied.");
  const spooler::DWORD no = o.bekleyenIs(R"(,"son_sure":2)");
  o.sahte.basarisizOlsun("SetJobW", spooler::hata::erisimEngellendi);
  o.zaman.ilerle(Zamanlayici::Saat::now() + std::chrono::seconds(3));
  EXPECT_EQ(o.log.mesajlar().back(), "son sure doldu: is " + std::to_string(no) +
                                         " (Depo) iptal edilemedi: SetJob başarısız (Access\\nis "
                                         "denied.)\n");
}

TEST(SonSure, AJobLeavingTheListLosesItsTimer) {
  RotaOrtami o;
  o.bekleyenIs(R"(,"son_sure":60)");
  o.bekleyenIs(R"(,"son_sure":60)");
  ASSERT_EQ(o.zaman.saatler.size(), 2u);
  // Jobs without a deadline push the two out of the list of 256, one by one.
  for (std::size_t n = 2; n < IsDefteri::sinir + 1; ++n)
    ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  EXPECT_EQ(o.zaman.saatler.size(), 1u);
  ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  EXPECT_TRUE(o.zaman.saatler.empty());
  EXPECT_EQ(o.istek("DELETE", "/isler/1").durum, 404u);
}

TEST(YaziciYolu, GivesThePrinterWithWhatThePrinterItselfSays) {
  RotaOrtami o;
  o.tcpYazici("ZDesigner GK420d", "ZDesigner GK420d", "10.0.0.9");
  // Office printer on a raw TCP port: its language is not the commands'.
  o.tcpYazici("Ofis Lazer", "HP LaserJet Pro M404", "10.0.0.8");
  // A Zebra driver on a port of another monitor.
  o.sahte.portAyarla("Depo", "USB001", "ZDesigner ZD420-203dpi ZPL");
  o.sahte.portVerisiAyarla("USB001", std::nullopt);
  o.yazicininSozu = soz("hata", {"kagit-bitti"}, 1);

  struct Durum {
    const char* yol;
    const char* govde;
  };
  const Durum durumlar[] = {
      {"/yazicilar/ZDesigner GK420d",
       R"({"ad":"ZDesigner GK420d","durum":"hazir","isler":0,"nedenler":[],"secilen":true,)"
       R"("yazicidan":{"bekleyen_etiket":1,"durum":"hata","nedenler":["kagit-bitti"],"soruldu":true}})"},
      {"/yazicilar/Ofis Lazer",
       R"({"ad":"Ofis Lazer","durum":"hazir","isler":0,"nedenler":[],"secilen":false,)"
       R"("yazicidan":{"durum":"bilinmiyor","neden_sorulmadi":"dil-bilinmiyor","nedenler":[],"soruldu":false}})"},
      {"/yazicilar/Depo",
       R"({"ad":"Depo","durum":"hazir","isler":0,"nedenler":[],"secilen":false,)"
       R"("yazicidan":{"durum":"bilinmiyor","neden_sorulmadi":"tcp-degil","nedenler":[],"soruldu":false}})"},
  };
  for (const auto& d : durumlar) {
    const http::Cevap c = o.istek("GET", d.yol);
    EXPECT_EQ(c.durum, 200u) << d.yol;
    EXPECT_EQ(c.govde, std::string(d.govde) + "\n") << d.yol;
  }
  // Only the Zebra on a TCP port was asked, at the address its port names.
  ASSERT_EQ(o.sorulanlar.size(), 1u);
  EXPECT_EQ(o.sorulanlar[0], (TcpAdresi{"10.0.0.9", 9100}));
  // The office printer's port was never even looked up.
  for (const auto& m : o.sahte.cagriMetinleri())
    EXPECT_EQ(m.find("IP_10.0.0.8"), std::string::npos) << m;

  // Unknown printers and an empty name: 404, nothing asked.
  for (const char* yol : {"/yazicilar/Yok", "/yazicilar/", "/yazicilar/zdesigner gk420d"}) {
    const http::Cevap c = o.istek("GET", yol);
    EXPECT_EQ(c.durum, 404u) << yol;
    EXPECT_EQ(c.govde, hataGovdesi("yazici bulunamadi")) << yol;
  }
  EXPECT_EQ(o.sorulanlar.size(), 1u);
  // The sender rules of the other paths; a preflight touches no spooler.
  o.sahte.kayitlariSil();
  EXPECT_EQ(o.istek("GET", "/yazicilar/Depo", std::nullopt, "https://kotu.example").durum, 403u);
  EXPECT_EQ(o.istek("OPTIONS", "/yazicilar/Depo").durum, 204u);
  EXPECT_TRUE(o.sahte.cagrilar().empty());
  EXPECT_EQ(o.sorulanlar.size(), 1u);
}

TEST(YaziciYolu, APortThatIsNotConfiguredAsRawTcpIsNotAsked) {
  RotaOrtami o;
  o.sahte.portAyarla("ZDesigner GK420d", "IP_10.0.0.9", "");
  const std::pair<const char*, std::optional<spooler::PortVerisi1>> durumlar[] = {
      {"LPR", RotaOrtami::hamPort("10.0.0.9", 515, 2)},
      {"makine yok", RotaOrtami::hamPort("", 9100)},
      {"port yok", RotaOrtami::hamPort("10.0.0.9", 0)},
      {"monitor bilmiyor", std::nullopt},
  };
  for (const auto& [ad, veri] : durumlar) {
    o.sahte.portVerisiAyarla("IP_10.0.0.9", veri);
    const auto j = o.json(o.istek("GET", "/yazicilar/ZDesigner GK420d"));
    EXPECT_EQ(j["yazicidan"]["neden_sorulmadi"], "tcp-degil") << ad;
  }
  // The monitor's handle could not be opened, or its exchange failed.
  o.sahte.portVerisiAyarla("IP_10.0.0.9", RotaOrtami::hamPort("10.0.0.9", 9100));
  for (const char* cagri : {"OpenPrinterW", "XcvDataW", "GetPrinterW"}) {
    // OpenPrinterW: the listing opens nothing, so the first open is the printer's.
    o.sahte.basarisizOlsun(cagri, spooler::hata::erisimEngellendi);
    const auto j = o.json(o.istek("GET", "/yazicilar/ZDesigner GK420d"));
    EXPECT_EQ(j["yazicidan"]["neden_sorulmadi"], "tcp-degil") << cagri;
  }
  EXPECT_TRUE(o.sorulanlar.empty());
  EXPECT_EQ(o.sahte.acikTutamaclar(), 0);
  // Once it reads, the port's address is asked.
  o.json(o.istek("GET", "/yazicilar/ZDesigner GK420d"));
  ASSERT_EQ(o.sorulanlar.size(), 1u);
  EXPECT_EQ(o.sahte.acikTutamaclar(), 0);
}

TEST(IslerYolu, AddsThePrintersWordWhenItIsAsked) {
  RotaOrtami o;
  o.tcpYazici("ZDesigner GK420d", "", "10.0.0.9");
  ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  const std::string gonderildi =
      R"({"durum":"gonderildi","is":1,"nedenler":[],"yazici":"ZDesigner GK420d")";
  // Without the question the printer is not asked.
  EXPECT_EQ(o.istek("GET", "/isler/1").govde, gonderildi + "}\n");
  EXPECT_EQ(o.istek("GET", "/isler/1?yaziciya-sor=0").govde, gonderildi + "}\n");
  EXPECT_TRUE(o.sorulanlar.empty());

  struct Durum {
    YaziciSozu soz;
    const char* govde;
  };
  const Durum durumlar[] = {
      {soz("hazir", {}),
       R"({"durum":"gonderildi","is":1,"nedenler":[],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"bekleyen_etiket":0,"durum":"hazir","nedenler":[],"soruldu":true}})"},
      {soz("hata", {"kagit-bitti"}, 1),
       R"({"durum":"hata","is":1,"nedenler":["kagit-bitti"],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"bekleyen_etiket":1,"durum":"hata","nedenler":["kagit-bitti"],"soruldu":true}})"},
      {soz("hata", {"kapak-acik"}, std::nullopt),
       R"({"durum":"hata","is":1,"nedenler":["kapak-acik"],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"durum":"hata","nedenler":["kapak-acik"],"soruldu":true}})"},
      {soz("duraklatildi", {"duraklatildi"}, 1),
       R"({"durum":"hata","is":1,"nedenler":["duraklatildi"],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"bekleyen_etiket":1,"durum":"duraklatildi","nedenler":["duraklatildi"],"soruldu":true}})"},
      // A hot head or no answer says nothing of this job's bytes.
      {soz("hata", {"kafa-sicak"}),
       R"({"durum":"gonderildi","is":1,"nedenler":[],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"bekleyen_etiket":0,"durum":"hata","nedenler":["kafa-sicak"],"soruldu":true}})"},
      {soz("bilinmiyor", {"cevap-yok"}, std::nullopt),
       R"({"durum":"gonderildi","is":1,"nedenler":[],"yazici":"ZDesigner GK420d",)"
       R"("yazicidan":{"durum":"bilinmiyor","nedenler":["cevap-yok"],"soruldu":true}})"},
  };
  for (const auto& d : durumlar) {
    o.yazicininSozu = d.soz;
    for (const char* yol : {"/isler/1?yaziciya-sor=1", "/isler/1?a=b&yaziciya-sor=1"}) {
      const http::Cevap c = o.istek("GET", yol);
      EXPECT_EQ(c.durum, 200u) << yol;
      EXPECT_EQ(c.govde, std::string(d.govde) + "\n") << yol;
    }
  }
  // The printer's word is not kept as the job's state.
  EXPECT_EQ(o.istek("GET", "/isler/1").govde, gonderildi + "}\n");

  // A job still in the queue keeps the spooler's word.
  ASSERT_EQ(o.istek("POST", "/yazdir", std::string(R"({"zpl":"^XA^XZ"})")).durum, 200u);
  o.sahte.isDurumuAyarla(2, 0);
  o.yazicininSozu = soz("hata", {"kagit-bitti"}, 1);
  EXPECT_EQ(o.json(o.istek("GET", "/isler/2?yaziciya-sor=1"))["durum"], "kuyrukta");
}

TEST(YaziciyaSorulsun, HoldsOnlyForAnExactYaziciyaSorEqualsOneMember) {
  const std::pair<const char*, bool> durumlar[] = {
      {"yaziciya-sor=1", true},
      {"a=1&yaziciya-sor=1", true},
      {"yaziciya-sor=1&a=1", true},
      {"yaziciya-sor=0", false},
      {"yaziciya-sor", false},
      {"yaziciya-sor=11", false},
      {"xyaziciya-sor=1", false},
      {"", false},
      {"&&", false},
  };
  for (const auto& [sorgu, beklenen] : durumlar)
    EXPECT_EQ(yaziciyaSorulsun(sorgu), beklenen) << sorgu;
}

}  // namespace
