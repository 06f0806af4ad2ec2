#include "http_yol.h"

#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(YolTemizle, CleansAPathAsGosRouterDoes) {
  const std::pair<const char*, const char*> durumlar[] = {
      {"/", "/"},
      {"", "/"},
      {"a/b", "/a/b"},
      {"//a", "/a"},
      {"/a//b/", "/a/b/"},
      {"/a/./b", "/a/b"},
      {"/a/../b", "/b"},
      {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},
      {"/..", "/"},
      {"/../a/..", "/"},
      {"/./", "/"},
      {"/saglik/", "/saglik/"},
      {"/...", "/..."},
      {"/a/.b/c.", "/a/.b/c."},
  };
  for (auto [girdi, beklenen] : durumlar) {
    EXPECT_EQ(yoluTemizle(girdi), beklenen) << girdi;
    // The quick look never calls a path clean that cleaning would change.
    if (yolTemiz(girdi)) EXPECT_STREQ(girdi, beklenen);
  }
  for (const char* temiz : {"/", "/saglik", "/isler/17", "/saglik/", "/a.b/c."})
    EXPECT_TRUE(yolTemiz(temiz)) << temiz;
}

TEST(YuzdeCoz, DecodesAndRejectsMalformedEscapes) {
  const std::pair<const char*, std::optional<std::string>> durumlar[] = {
      {"/%73aglik", "/saglik"}, {"/a%2Fb", "/a/b"},    {"%c3%A7", "\xC3\xA7"},
      {"a+b", "a+b"},           {"%25", "%"},          {"%", std::nullopt},
      {"a%4", std::nullopt},    {"%zz", std::nullopt}, {"%4g", std::nullopt},
  };
  for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(yuzdeCoz(girdi), beklenen) << girdi;
  // Decoded over an earlier, longer text: nothing of it stays.
  std::string yol = "/yazdir/uzun/bir/yol";
  ASSERT_TRUE(yuzdeCoz("/%73aglik", yol));
  EXPECT_EQ(yol, "/saglik");
  ASSERT_TRUE(yuzdeCoz("/a", yol));
  EXPECT_EQ(yol, "/a");
}

TEST(Yonlendirici, RedirectsUncleanPathsAndAnswers404ByItself) {
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "rota"; });
  y.onKontrolKoy([](Cevap& c, const Istek& i) {
    c.baslikKoy("Access-Control-Allow-Origin", "x");  // the router must drop this
    if (i.yontem != "REDDET") return false;
    c.durum = 421;
    return true;
  });
  struct Durum {
    const char *yontem, *yol, *sorgu;
    unsigned durum;
    const char* konum;  // expected Location, null when none
  } durumlar[] = {
      {"GET", "/r", "", 200, nullptr},     {"GET", "//r", "a=1&b", 301, "/r?a=1&b"},
      {"POST", "/x/../r", "", 301, "/r"},  {"GET", "/a b/./?", "q", 301, "/a%20b/%3F?q"},
      {"GET", "/r/", "", 404, nullptr},    {"GET", "/r/x", "", 404, nullptr},
      {"REDDET", "//r", "", 421, nullptr},  // the check runs before anything else
  };
  for (const auto& d : durumlar) {
    Istek i{d.yontem, d.yol, d.sorgu, {}, {}};
    Cevap c;
    y.isle(c, i);
    EXPECT_EQ(c.durum, d.durum) << d.yol;
    const std::string* konum = c.baslik("location");
    EXPECT_EQ(konum ? *konum : "", d.konum ? d.konum : "") << d.yol;
    if (c.durum == 301 || c.durum == 404) {
      EXPECT_EQ(c.baslik("Access-Control-Allow-Origin"), nullptr) << d.yol;
    }
  }
}

TEST(Yonlendirici, TheHeaderStepLeavesTheBodyWorkToTheRoute) {
  int kontrol = 0, is = 0;
  Yonlendirici y;
  y.onKontrolKoy([](Cevap& c, const Istek& i) {
    if (i.yontem != "REDDET") return false;
    c.durum = 421;
    return true;
  });
  y.ekle("/p", Rota{[&](Cevap& c, const Istek& i) {
                      ++kontrol;
                      c.baslikKoy("X-Kontrol", "1");  // kept for the work step
                      if (i.yontem != "OPTIONS") return false;
                      c.durum = 204;
                      return true;
                    },
                    7,
                    [&](Cevap& c, const Istek& i) {
                      ++is;
                      c.govde = i.govde;
                    }});
  struct Durum {
    const char* yontem;
    const char* yol;
    bool rotaDoner;  // the body work is still to do
    unsigned durum;
    int kontrol;  // the route's check ran this often
  } const durumlar[] = {
      {"POST", "/p", true, 200, 1},    {"OPTIONS", "/p", false, 204, 1},
      {"REDDET", "/p", false, 421, 0}, {"POST", "//p", false, 301, 0},
      {"POST", "/q", false, 404, 0},
  };
  for (const auto& d : durumlar) {
    kontrol = 0;
    Istek i;
    i.yontem = d.yontem;
    i.yol = d.yol;
    Cevap c;
    const Rota* r = y.basliktaIsle(c, i);
    EXPECT_EQ(r != nullptr, d.rotaDoner) << d.yontem << " " << d.yol;
    EXPECT_EQ(c.durum, d.durum) << d.yontem << " " << d.yol;
    EXPECT_EQ(kontrol, d.kontrol) << d.yontem << " " << d.yol;
    if (r) {
      EXPECT_EQ(r->govdeSiniri, 7u);
      EXPECT_NE(c.baslik("X-Kontrol"), nullptr);
    }
  }
  EXPECT_EQ(is, 0) << "the header step ran the body work";

  // Both steps at once, for a request whose body is in hand.
  Istek i;
  i.yontem = "POST";
  i.yol = "/p";
  i.govde = "etiket";
  Cevap c;
  y.isle(c, i);
  EXPECT_EQ(is, 1);
  EXPECT_EQ(c.govde, "etiket");
  EXPECT_NE(c.baslik("X-Kontrol"), nullptr);
}

TEST(HedefiBol, OriginAndAbsoluteFormsGiveTheirPathAndQuery) {
  using P = std::optional<std::pair<std::string, std::string>>;
  const std::pair<const char*, P> durumlar[] = {
      {"/a?b=c", P{{"/a", "b=c"}}},
      {"/", P{{"/", ""}}},
      {"http://h:1/x?y", P{{"/x", "y"}}},
      {"http://h", P{{"/", ""}}},
      {"http://h?q", P{{"/", "q"}}},
      {"*", std::nullopt},
      {"", std::nullopt},
      {"://x/a", std::nullopt},
  };
  for (const auto& [hedef, beklenen] : durumlar) {
    auto b = hedefiBol(hedef);
    P sonuc;
    if (b) sonuc = std::pair<std::string, std::string>(b->first, b->second);
    EXPECT_EQ(sonuc, beklenen) << hedef;
  }
}

}  // namespace
}  // namespace http
