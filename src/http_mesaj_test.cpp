#include "http_mesaj.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace http {
namespace {

TEST(Basliklar, SetReplacesAndNamesIgnoreCase) {
  Cevap c;
  c.basliklar = {{"X-A", "1"}, {"x-a", "2"}, {"Y", "3"}};
  c.baslikKoy("X-a", "yeni");
  ASSERT_NE(c.baslik("x-A"), nullptr);
  EXPECT_EQ(*c.baslik("x-A"), "yeni");
  EXPECT_EQ(c.basliklar.size(), 2u);
  EXPECT_EQ(c.baslik("Z"), nullptr);

  Istek i;
  i.basliklar = {{"Origin", "a"}, {"ORIGIN", "b"}};
  ASSERT_NE(i.baslik("origin"), nullptr);
  EXPECT_EQ(*i.baslik("origin"), "a");
  EXPECT_EQ(i.govdeOku(10), "");  // no body
  i.govde = "0123456789ab";
  EXPECT_EQ(i.govdeOku(10), "0123456789");
}

TEST(HarfDuyarsizEsit, FoldsAsciiLettersOnlyWhereverTheyStand) {
  // Equal bytes are passed over eight at a time: differences before, at and
  // after a word's end.
  const struct {
    const char* a;
    const char* b;
    bool esit;
  } durumlar[] = {
      {"", "", true},
      {"Origin", "oRIGIN", true},
      {"Access-Control-Allow-Headers", "access-control-allow-headers", true},
      {"Access-Control-Allow-Headers", "Access-Control-Allow-HeaderZ", false},
      {"Access-Control-Allow-Headers", "Access-Control-Allow-Methods", false},
      {"Content-Lengtx", "Content-Length", false},
      {"Idempotency-Key", "IDEMPOTENCY-KEY", true},
      {"Idempotency-Kez", "IDEMPOTENCY-KEY", false},
      {"Origin", "Origin ", false},
      {"a[b", "a{b", false},  // '[' and '{' differ by the case bit but are no letters
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(harfDuyarsizEsit(d.a, d.b), d.esit) << d.a << " / " << d.b;
    EXPECT_EQ(harfDuyarsizEsit(d.b, d.a), d.esit) << d.b << " / " << d.a;
  }
}

TEST(Basliklar, AReplyMadeFreshKeepsNothingOfTheLast) {
  Cevap c;
  c.durum = 404;
  c.baslikKoy("Access-Control-Allow-Origin", "http://localhost:3001");
  c.baslikKoy("Content-Type", "application/json; charset=utf-8");
  c.basliklar.emplace_back("X-Eklenen", "dogrudan");
  c.govde = "eski govde";
  for (int tur = 0; tur < 3; ++tur) {
    c.sifirla();
    EXPECT_EQ(c.durum, 200u);
    EXPECT_TRUE(c.basliklar.empty());
    EXPECT_TRUE(c.govde.empty());
    // The kept texts are written over: shorter values leave nothing behind.
    c.baslikKoy("Vary", "Origin");
    c.baslikKoy("Content-Type", "text/plain");
    EXPECT_EQ(c.basliklar, (std::vector<std::pair<std::string, std::string>>{
                               {"Vary", "Origin"}, {"Content-Type", "text/plain"}}));
  }
}

TEST(CevapBaytlari, WriteTheStatusFieldsAndFramingAsTheVersionAndMethodWant) {
  const Cevap json{
      200, {{"Content-Type", "application/json"}, {"X-A", " \tbir  "}, {"x-a", "iki"}}, "{}\n"};
  const Cevap cerceveli{404,
                        {{"Content-Length", "99"},
                         {"Transfer-Encoding", "chunked"},
                         {"connection", "keep-alive"},
                         {"Y", ""}},
                        "framing is the server's"};
  struct Durum {
    const char* ad;
    Cevap c;
    Cerceve cerceve;
    std::string beklenen;
  } const durumlar[] = {
      {"1.1 kept",
       json,
       {11, false, true},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: "
       "iki\r\nContent-Length: 3\r\n\r\n{}\n"},
      {"1.1 closing",
       json,
       {11, false, false},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\nConnection: "
       "close\r\n"
       "Content-Length: 3\r\n\r\n{}\n"},
      {"HEAD",
       json,
       {11, true, true},
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: "
       "iki\r\nContent-Length: 3\r\n\r\n"},
      {"1.0 kept",
       Cevap{299, {}, "unnamed status"},
       {10, false, true},
       "HTTP/1.0 299 <unknown-status>\r\nConnection: keep-alive\r\nContent-Length: "
       "14\r\n\r\nunnamed status"},
      {"1.0 closing",
       Cevap{200, {}, "x"},
       {10, false, false},
       "HTTP/1.0 200 OK\r\nContent-Length: 1\r\n\r\nx"},
      {"204 has no length and no body",
       Cevap{204, {{"A", "b"}}, "dropped"},
       {11, false, true},
       "HTTP/1.1 204 No Content\r\nA: b\r\n\r\n"},
      {"304 has no length and no body",
       Cevap{304, {}, "dropped"},
       {10, false, true},
       "HTTP/1.0 304 Not Modified\r\nConnection: keep-alive\r\n\r\n"},
      {"1xx has no length", Cevap{100, {}, ""}, {11, false, true}, "HTTP/1.1 100 Continue\r\n\r\n"},
      {"out of range becomes 500",
       Cevap{1000, {}, "out of range"},
       {11, false, true},
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 12\r\n\r\nout of range"},
      {"below range becomes 500",
       Cevap{99, {}, ""},
       {11, false, true},
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"},
      {"framing is the server's",
       cerceveli,
       {11, false, true},
       "HTTP/1.1 404 Not Found\r\nY: \r\nContent-Length: 23\r\n\r\nframing is the server's"},
  };
  for (const auto& d : durumlar) {
    std::string s = "onceki ";  // appended to, not replaced
    cevapBaytlari(d.c, d.cerceve, s);
    EXPECT_EQ(s, "onceki " + d.beklenen) << d.ad;
  }
  std::string s;
  EXPECT_THROW(cevapBaytlari(Cevap{200, {{"X", std::string(70000, 'a')}}, ""}, {}, s),
               std::length_error);
}

TEST(HataBaytlari, AreAPlainTextReplyThatEndsTheConnection) {
  EXPECT_EQ(
      hataBaytlari(400, "400 Bad Request"),
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: 15\r\n\r\n400 Bad Request");
}

}  // namespace
}  // namespace http
