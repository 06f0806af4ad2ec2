#include "http_ayristirici.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <gtest/gtest.h>

namespace http {
namespace {

using Alanlar = std::vector<std::pair<std::string, std::string>>;

/// Parses one whole header into `istek` as the session does; the parser stays for its answers.
IstekAyristirici& ayristir(std::optional<IstekAyristirici>& p, Istek& istek, std::string_view ham) {
  p.emplace(istek);
  p->body_limit(boost::none);
  boost::system::error_code ec;
  const std::size_t n = p->put(boost::asio::buffer(ham.data(), ham.size()), ec);
  EXPECT_FALSE(ec) << ec.message() << " in " << ham;
  EXPECT_EQ(n, ham.size()) << ham;
  EXPECT_TRUE(p->is_header_done()) << ham;
  return *p;
}

TEST(IstekAyristirici, ARequestWritesOverTheLastOnesTextsAndNothingOfItStays) {
  Istek istek;
  std::optional<IstekAyristirici> p;
  ayristir(p, istek,
           "OPTIONS /%73aglik?a=1 HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: "
           "http://localhost:3001\r\nAccess-Control-Request-Method: POST\r\nX-Uzun: " +
               std::string(100, 'x') + "\r\n\r\n");
  EXPECT_EQ(istek.yontem, "OPTIONS");
  EXPECT_EQ(istek.yol, "/saglik");
  EXPECT_EQ(istek.sorgu, "a=1");
  EXPECT_EQ(istek.basliklar.size(), 4u);

  auto& q = ayristir(p, istek,
                     "GET /isler/7 HTTP/1.0\r\nhost: 127.0.0.1:9110\r\nOrigin: "
                     "http://127.0.0.1:3001\r\nConnection: keep-alive\r\n\r\n");
  EXPECT_EQ(istek.yontem, "GET");
  EXPECT_EQ(istek.yol, "/isler/7");
  EXPECT_EQ(istek.sorgu, "");
  EXPECT_EQ(istek.basliklar, (Alanlar{{"host", "127.0.0.1:9110"},
                                      {"Origin", "http://127.0.0.1:3001"},
                                      {"Connection", "keep-alive"}}));
  EXPECT_EQ(q.surum(), 10u);
  EXPECT_FALSE(q.head());
  EXPECT_TRUE(q.hedefGecerli());
  EXPECT_TRUE(q.baglantiVar());
  EXPECT_FALSE(q.aktarimVar() || q.uzunlukVar() || q.beklemeVar());
}

TEST(IstekAyristirici, TellsWhichFramingFieldsCameAndWhetherTheTargetIsAPath) {
  struct Durum {
    const char* ham;
    bool hedef, aktarim, uzunluk, bekleme, head;
  } const durumlar[] = {
      {"GET /saglik HTTP/1.1\r\n\r\n", true, false, false, false, false},
      {"HEAD http://h/saglik HTTP/1.1\r\n\r\n", true, false, false, false, true},
      {"POST /yazdir HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", true, true, false, false,
       false},
      {"POST /yazdir HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true, false, true, false, false},
      {"POST /yazdir HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n", true, false,
       true, true, false},
      {"GET /a%zz HTTP/1.1\r\n\r\n", false, false, false, false, false},
      {"GET * HTTP/1.1\r\n\r\n", false, false, false, false, false},
  };
  for (const auto& d : durumlar) {
    Istek istek;
    std::optional<IstekAyristirici> p;
    auto& q = ayristir(p, istek, d.ham);
    EXPECT_EQ(q.hedefGecerli(), d.hedef) << d.ham;
    EXPECT_EQ(q.aktarimVar(), d.aktarim) << d.ham;
    EXPECT_EQ(q.uzunlukVar(), d.uzunluk) << d.ham;
    EXPECT_EQ(q.beklemeVar(), d.bekleme) << d.ham;
    EXPECT_EQ(q.head(), d.head) << d.ham;
  }
}

TEST(GovdeYeri, KeepsThenDropsThenStops) {
  std::string govde;
  GovdeYeri g{&govde, 0, 4, 3, 0};
  boost::system::error_code ec;
  EXPECT_EQ(g.al("ab", ec), 2u);
  EXPECT_FALSE(ec);
  // Two kept, three dropped, and the rest is refused.
  EXPECT_EQ(g.al("cdefgh", ec), 5u);
  EXPECT_EQ(ec, boost::beast::http::error::need_buffer);
  EXPECT_EQ(govde, "abcd");
  EXPECT_EQ(g.dolu, 4u);
  EXPECT_EQ(g.alinan, 7u);
  // Bytes read in place, past what is kept, are counted, not copied.
  std::string yerinde = "xy";
  GovdeYeri h{&yerinde, 0, 8, 0, 0};
  EXPECT_EQ(h.al(std::string_view(yerinde.data(), 2), ec), 2u);
  EXPECT_EQ(yerinde, "xy");
  EXPECT_EQ(h.dolu, 2u);
}

}  // namespace
}  // namespace http
