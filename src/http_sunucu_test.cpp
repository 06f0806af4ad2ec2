#include "http_sunucu.h"

#include <atomic>
#include <cstring>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

namespace http {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Yanit = bhttp::response<bhttp::string_body>;

// ---- Paths and the router without sockets ------------------------------------------

TEST(YolTemizle, GoRouterSemantics) {
  const std::pair<const char*, const char*> durumlar[] = {
      {"/", "/"},           {"", "/"},           {"a/b", "/a/b"},       {"//a", "/a"},
      {"/a//b/", "/a/b/"},  {"/a/./b", "/a/b"},  {"/a/../b", "/b"},     {"/a/b/..", "/a"},
      {"/a/b/../", "/a/"},  {"/..", "/"},        {"/../a/..", "/"},     {"/./", "/"},
      {"/saglik/", "/saglik/"}, {"/...", "/..."}, {"/a/.b/c.", "/a/.b/c."},
  };
  for (auto [girdi, beklenen] : durumlar) EXPECT_EQ(yoluTemizle(girdi), beklenen) << girdi;
}

TEST(YuzdeCoz, DecodesAndRejectsMalformedEscapes) {
  const std::pair<const char*, std::optional<std::string>> durumlar[] = {
      {"/%73aglik", "/saglik"}, {"/a%2Fb", "/a/b"}, {"%c3%A7", "\xC3\xA7"}, {"a+b", "a+b"},
      {"%25", "%"},             {"%", std::nullopt}, {"a%4", std::nullopt}, {"%zz", std::nullopt},
      {"%4g", std::nullopt},
  };
  for (const auto& [girdi, beklenen] : durumlar) EXPECT_EQ(yuzdeCoz(girdi), beklenen) << girdi;
}

TEST(Yonlendirici, RedirectsUncleanPathsAndAnswers404ByItself) {
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "r"; });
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
      {"GET", "/r", "", 200, nullptr},
      {"GET", "//r", "a=1&b", 301, "/r?a=1&b"},
      {"POST", "/x/../r", "", 301, "/r"},
      {"GET", "/a b/./?", "q", 301, "/a%20b/%3F?q"},
      {"GET", "/r/", "", 404, nullptr},
      {"GET", "/r/x", "", 404, nullptr},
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
  EXPECT_EQ(i.govdeOku(10), "");  // no body reader: no body
}

// ---- The server over real sockets ------------------------------------------------------

/// A client of its own io_context, every wait bounded so a fault fails the
/// test instead of hanging it.
class Istemci {
 public:
  explicit Istemci(unsigned short port) { soket_.connect({asio::ip::make_address_v4("127.0.0.1"), port}); }

  void gonder(std::string_view veri) { asio::write(soket_, asio::buffer(veri.data(), veri.size())); }

  /// One reply; nothing when the connection ends or `sure` passes first.
  std::optional<Yanit> oku(bool head = false, std::chrono::milliseconds sure = 5s) {
    bhttp::response_parser<bhttp::string_body> p;
    p.skip(head);
    std::optional<Yanit> sonuc;
    bhttp::async_read(soket_, tampon_, p, [&](boost::system::error_code ec, std::size_t) {
      if (!ec) sonuc = p.release();
    });
    calis(sure);
    return sonuc;
  }

  /// True when the server ends the connection within `sure` without sending a byte.
  bool sessizceKapandi(std::chrono::milliseconds sure = 5s) {
    char c;
    std::optional<boost::system::error_code> hata;
    std::size_t gelen = tampon_.size();
    soket_.async_read_some(asio::buffer(&c, 1), [&](boost::system::error_code ec, std::size_t n) {
      gelen += n;
      hata = ec;
    });
    calis(sure);
    return hata && *hata && gelen == 0;
  }

 private:
  void calis(std::chrono::milliseconds sure) {
    ioc_.restart();
    ioc_.run_for(sure);
    if (!ioc_.stopped()) {
      soket_.cancel();
      ioc_.run();
    }
  }

  asio::io_context ioc_;
  tcp::socket soket_{ioc_};
  boost::beast::flat_buffer tampon_;
};

std::string istek(std::string_view yontem, std::string_view hedef, std::string_view ek = "") {
  return std::string(yontem) + " " + std::string(hedef) + " HTTP/1.1\r\nHost: a\r\n" +
         std::string(ek) + "\r\n";
}

std::set<std::string> baslikAdlari(const Yanit& y) {
  std::set<std::string> adlar;
  for (const auto& a : y) adlar.insert(std::string(a.name_string()));
  return adlar;
}

/// A gate a handler waits at until the test opens it.
struct Kapi {
  std::mutex m;
  std::condition_variable cv;
  bool acik = false;
  int bekleyen = 0;
  void bekle() {
    std::unique_lock k(m);
    ++bekleyen;
    cv.notify_all();
    cv.wait(k, [&] { return acik; });
  }
  bool bekleyenOlur(int n) {
    std::unique_lock k(m);
    return cv.wait_for(k, 5s, [&] { return bekleyen >= n; });
  }
  void ac() {
    std::lock_guard k(m);
    acik = true;
    cv.notify_all();
  }
  /// Shuts the gate again once every waiter has passed it.
  void kapa() {
    std::lock_guard k(m);
    acik = false;
    bekleyen = 0;
  }
};

class SunucuTesti : public ::testing::Test {
 protected:
  void SetUp() override {
    Yonlendirici y;
    y.ekle("/r", [](Cevap& c, const Istek& i) {
      c.baslikKoy("Content-Type", "text/plain");
      c.govde = i.yontem + " " + i.yol + " " + i.sorgu;
    });
    // Reads as many body bytes as the query asks and sends them back.
    y.ekle("/govde", [this](Cevap& c, const Istek& i) {
      c.govde = i.govdeOku(std::stoul(i.sorgu));
      std::lock_guard k(kapi.m);
      okunanlar.push_back(c.govde);
      kapi.cv.notify_all();
    });
    y.ekle("/bekle", [this](Cevap& c, const Istek&) {
      kapi.bekle();
      c.govde = "bitti";
    });
    y.ekle("/bekle/govde", [this](Cevap& c, const Istek& i) {
      kapi.bekle();
      c.govde = i.govdeOku(1000);
      std::lock_guard k(kapi.m);
      okunanlar.push_back(c.govde);
      kapi.cv.notify_all();
    });
    SunucuAyarlari ayarlar;
    ayarlar.baslikSuresi = 300ms;
    ayarlar.baslikSiniri = 2048;
    sunucu = std::make_unique<Sunucu>(std::move(y), ayarlar);
    ASSERT_EQ(sunucu->bagla("127.0.0.1", 0), std::nullopt);
    port = sunucu->port();
    ASSERT_NE(port, 0);
    sonuc = std::async(std::launch::async, [this] { return sunucu->calistir(); });
  }

  void TearDown() override {
    kapi.ac();
    sunucu->kapat();
    if (sonuc.valid()) {
      EXPECT_EQ(sonuc.wait_for(5s), std::future_status::ready);
    }
  }

  std::unique_ptr<Sunucu> sunucu;
  unsigned short port = 0;
  std::future<std::optional<std::string>> sonuc;
  Kapi kapi;
  std::vector<std::string> okunanlar;  // under kapi.m
};

TEST_F(SunucuTesti, EveryMethodReachesTheRouteByItsDecodedPath) {
  Istemci k(port);
  for (const char* yontem : {"GET", "POST", "PUT", "DELETE", "OPTIONS", "PATCH", "PROPFIND"}) {
    k.gonder(istek(yontem, "/%72?x=%41"));
    auto y = k.oku();
    ASSERT_TRUE(y) << yontem;
    EXPECT_EQ(y->result_int(), 200u);
    EXPECT_EQ(y->body(), std::string(yontem) + " /r x=%41");
  }
  // HEAD: the GET reply's header, no body (the next reply on the stream proves it).
  k.gonder(istek("HEAD", "/r") + istek("GET", "/r"));
  auto bas = k.oku(true);
  ASSERT_TRUE(bas);
  EXPECT_EQ(bas->at(bhttp::field::content_length), std::to_string(std::string("HEAD /r ").size()));
  auto y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "GET /r ");
}

TEST_F(SunucuTesti, RouterRepliesCarryOnlyTheirOwnHeaders) {
  Istemci k(port);
  k.gonder(istek("GET", "/yok?a=1"));
  auto y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 404u);
  EXPECT_EQ(y->body(), "404 page not found\n");
  EXPECT_EQ(y->at("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(y->at("X-Content-Type-Options"), "nosniff");
  EXPECT_EQ(baslikAdlari(*y),
            (std::set<std::string>{"Content-Type", "X-Content-Type-Options", "Content-Length"}));

  k.gonder(istek("POST", "//r/./?q=%2F&b"));
  y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 301u);
  EXPECT_EQ(y->at("Location"), "/r/?q=%2F&b");
}

TEST_F(SunucuTesti, MalformedRequestsGetAnErrorAndLoseTheConnection) {
  const std::pair<std::string, unsigned> durumlar[] = {
      {istek("GET", "/%zz"), 400},
      {"BOZUK\r\n\r\n", 400},
      {istek("GET", "/r", "X: " + std::string(3000, 'a') + "\r\n"), 431},  // beyond the header limit
  };
  for (const auto& [gonderilen, durum] : durumlar) {
    Istemci k(port);
    k.gonder(gonderilen);
    auto y = k.oku();
    ASSERT_TRUE(y) << gonderilen.substr(0, 20);
    EXPECT_EQ(y->result_int(), durum);
    EXPECT_FALSE(y->keep_alive());
    EXPECT_TRUE(k.sessizceKapandi());
  }
}

TEST_F(SunucuTesti, HeaderClockRunsOnlyWhileAHeaderIsDue) {
  // A new connection that never completes its header is closed without a reply.
  Istemci yarim(port);
  yarim.gonder("GET /r HTTP/1.1\r\nHo");
  EXPECT_TRUE(yarim.sessizceKapandi());

  // A kept-alive connection may idle past the limit, then starts a new clock
  // with the next request's first byte.
  Istemci k(port);
  k.gonder(istek("GET", "/r"));
  ASSERT_TRUE(k.oku());
  std::this_thread::sleep_for(900ms);
  k.gonder(istek("GET", "/r"));
  auto y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 200u);
  k.gonder("GET /r HTTP/1.1\r\n");
  EXPECT_TRUE(k.sessizceKapandi());

  // A body sent slowly after a timely header is never cut.
  Istemci yavas(port);
  yavas.gonder(istek("POST", "/govde?10", "Content-Length: 10\r\n"));
  for (char c : std::string("0123456789")) {
    std::this_thread::sleep_for(100ms);
    yavas.gonder(std::string(1, c));
  }
  y = yavas.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "0123456789");
}

TEST_F(SunucuTesti, HandlerGetsExactlyTheBodyItAsksFor) {
  Istemci k(port);
  // A small unread remainder is dropped and the stream stays in step.
  k.gonder(istek("POST", "/govde?5", "Content-Length: 20\r\n") + std::string(20, 'x') +
           istek("GET", "/r"));
  auto y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "xxxxx");
  EXPECT_TRUE(y->keep_alive());
  y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "GET /r ");

  // A large unread remainder ends the connection after the reply.
  Istemci buyuk(port);
  buyuk.gonder(istek("POST", "/govde?3", "Content-Length: 1000000\r\n") + std::string(1000, 'y'));
  y = buyuk.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "yyy");
  EXPECT_FALSE(y->keep_alive());

  // A client that waits for "100 Continue" gets it when the body is read.
  Istemci devam(port);
  devam.gonder(istek("POST", "/govde?4", "Content-Length: 4\r\nExpect: 100-continue\r\n"));
  y = devam.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 100u);
  devam.gonder("abcd");
  y = devam.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "abcd");
}

TEST_F(SunucuTesti, BodyIsReadWholeHoweverItIsSplit) {
  const std::string uzun(300000, 'u');  // more than one read of the socket
  struct Durum {
    const char* ad;
    std::vector<std::string> parcalar;  // sent one after another, a little apart
    std::string beklenen;
    bool surer;  // the connection is kept for the next request
  } const durumlar[] = {
      {"announced, part of it with the header",
       {istek("POST", "/govde?1000", "Content-Length: 10\r\n") + "0123", "456", "789"}, "0123456789", true},
      {"announced, longer than the limit",
       {istek("POST", "/govde?4", "Content-Length: 10\r\n"), "01234", "56789"}, "0123", true},
      {"announced, longer than one read",
       {istek("POST", "/govde?400000", "Content-Length: 300000\r\n") + uzun.substr(0, 1000), uzun.substr(1000)},
       uzun, true},
      {"chunked",
       {istek("POST", "/govde?1000", "Transfer-Encoding: chunked\r\n") + "4\r\nab", "cd\r", "\n3\r\nefg\r\n0\r\n\r\n"},
       "abcdefg", true},
      {"chunked, longer than the limit",
       {istek("POST", "/govde?5", "Transfer-Encoding: chunked\r\n") + "4\r\nabcd\r\n", "3\r\nefg\r\n0\r\n\r\n"},
       "abcde", false},
  };
  for (const auto& d : durumlar) {
    Istemci k(port);
    for (const auto& p : d.parcalar) {
      k.gonder(p);
      std::this_thread::sleep_for(20ms);
    }
    auto y = k.oku();
    ASSERT_TRUE(y) << d.ad;
    EXPECT_EQ(y->body(), d.beklenen) << d.ad;
    EXPECT_EQ(y->keep_alive(), d.surer) << d.ad;
    if (!d.surer) continue;
    k.gonder(istek("GET", "/r"));
    y = k.oku();
    ASSERT_TRUE(y) << d.ad;
    EXPECT_EQ(y->body(), "GET /r ") << d.ad;
  }
}

TEST_F(SunucuTesti, BlockedHandlersHoldUpNoOtherConnection) {
  // More blocked handlers than the threads the server starts with, twice:
  // the threads started in the first round wait, parked, for the second.
  const int blokeli = static_cast<int>(std::max(2u, std::thread::hardware_concurrency())) + 2;
  std::vector<std::unique_ptr<Istemci>> bekleyenler;
  for (int n = 0; n < blokeli; ++n) bekleyenler.push_back(std::make_unique<Istemci>(port));
  for (int tur = 0; tur < 2; ++tur) {
    for (auto& b : bekleyenler) b->gonder(istek("GET", "/bekle"));
    ASSERT_TRUE(kapi.bekleyenOlur(blokeli)) << tur;
    Istemci k(port);
    k.gonder(istek("GET", "/r"));
    auto y = k.oku();
    ASSERT_TRUE(y) << tur;
    EXPECT_EQ(y->result_int(), 200u);

    kapi.ac();
    for (auto& b : bekleyenler) {
      auto yb = b->oku();
      ASSERT_TRUE(yb) << tur;
      EXPECT_EQ(yb->body(), "bitti");
    }
    kapi.kapa();
  }
}

TEST_F(SunucuTesti, CloseEndsServingAndCutsEveryConnection) {
  Istemci bos(port);
  bos.gonder(istek("GET", "/r"));
  ASSERT_TRUE(bos.oku());
  Istemci govdeli(port);
  govdeli.gonder(istek("POST", "/bekle/govde", "Content-Length: 100\r\n") + "ilk");
  ASSERT_TRUE(kapi.bekleyenOlur(1));
  kapi.ac();  // the handler now blocks reading a body that never completes

  std::thread([this] { sunucu->kapat(); }).join();
  ASSERT_EQ(sonuc.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(sonuc.get(), std::nullopt);
  EXPECT_TRUE(bos.sessizceKapandi());
  EXPECT_TRUE(govdeli.sessizceKapandi());
  {
    std::unique_lock k(kapi.m);
    ASSERT_TRUE(kapi.cv.wait_for(k, 5s, [&] { return !okunanlar.empty(); }));
    EXPECT_EQ(okunanlar[0], "ilk");
  }
  // The port is free for a successor at once.
  Sunucu sonraki{Yonlendirici{}};
  EXPECT_EQ(sonraki.bagla("127.0.0.1", port), std::nullopt);
}

TEST_F(SunucuTesti, SecondListenerOnTheSamePortFails) {
  Sunucu ikinci{Yonlendirici{}};
  auto hata = ikinci.bagla("127.0.0.1", port);
  ASSERT_TRUE(hata);
  EXPECT_FALSE(hata->empty());
  // The first listener still serves.
  Istemci k(port);
  k.gonder(istek("GET", "/r"));
  EXPECT_TRUE(k.oku());
}

// ---- One connection without a listener ---------------------------------------------

TEST(TekBaglanti, AnswersPipelinedRequestsInOrderUntilOneFails) {
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek& i) { c.govde = i.yontem + " " + i.govdeOku(100); });
  const std::string girdi = istek("GET", "/r") + istek("POST", "/r", "Content-Length: 3\r\n") +
                            "abc" + istek("HEAD", "/r") + istek("GET", "//r?q") + "BOZUK\r\n\r\n" +
                            istek("GET", "/r");
  const std::string cikti = tekBaglantiyiIsle(y, girdi);

  struct Beklenen {
    bool head;
    unsigned durum;
    std::string govde;
    std::string konum;
  } const beklenenler[] = {
      {false, 200, "GET ", ""},   {false, 200, "POST abc", ""}, {true, 200, "", ""},
      {false, 301, "", "/r?q"}, {false, 400, "400 Bad Request", ""},  // and nothing after it
  };
  boost::beast::flat_buffer tampon;
  auto yer = tampon.prepare(cikti.size());
  std::memcpy(yer.data(), cikti.data(), cikti.size());
  tampon.commit(cikti.size());
  for (const auto& b : beklenenler) {
    bhttp::response_parser<bhttp::string_body> p;
    p.skip(b.head);
    boost::system::error_code ec;
    while (!p.is_done() && !ec) tampon.consume(p.put(tampon.data(), ec));
    ASSERT_FALSE(ec) << b.durum << ": " << ec.message();
    EXPECT_EQ(p.get().result_int(), b.durum);
    if (b.durum != 301) {
      EXPECT_EQ(p.get().body(), b.govde);
    }
    EXPECT_EQ(p.get()[bhttp::field::location], b.konum);
  }
  EXPECT_EQ(tampon.size(), 0u);
}

TEST(TekBaglanti, RepliesAreWrittenAsTheHandlerGaveThem) {
  const Cevap cevaplar[] = {
      {200, {{"Content-Type", "application/json"}, {"X-A", " \tbir  "}, {"x-a", "iki"}}, "{}\n"},
      {204, {{"Access-Control-Allow-Origin", "http://localhost:3001"}}, "dropped"},
      {304, {}, "dropped"},
      {299, {}, "unnamed status"},
      {1000, {}, "out of range"},
      {404, {{"Content-Length", "99"}, {"Transfer-Encoding", "chunked"}, {"connection", "keep-alive"}, {"Y", ""}},
       "framing is the server's"},
  };
  Yonlendirici y;
  y.ekle("/c", [&](Cevap& c, const Istek& i) { c = cevaplar[std::stoul(i.sorgu)]; });
  const std::pair<std::string, std::string> durumlar[] = {
      {"GET /c?0 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\nContent-Length: 3\r\n\r\n{}\n"},
      {"HEAD /c?0 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\nContent-Length: 3\r\n\r\n"},
      {"GET /c?1 HTTP/1.1\r\n\r\n", "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: http://localhost:3001\r\n\r\n"},
      {"GET /c?3 HTTP/1.1\r\n\r\n", "HTTP/1.1 299 <unknown-status>\r\nContent-Length: 14\r\n\r\nunnamed status"},
      {"GET /c?4 HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 12\r\n\r\nout of range"},
      {"GET /c?5 HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found\r\nY: \r\nContent-Length: 23\r\n\r\nframing is the server's"},
      {"GET /c?2 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0 304 Not Modified\r\nConnection: keep-alive\r\n\r\n"},
      {"GET /c?3 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 299 <unknown-status>\r\nConnection: keep-alive\r\nContent-Length: 14\r\n\r\nunnamed status"},
      {"GET /c?0 HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\nConnection: close\r\n"
       "Content-Length: 3\r\n\r\n{}\n"},
      {"GET /c?0 HTTP/1.1\r\n\r\n", ""},  // after a closing reply nothing is answered
  };
  std::string girdi, beklenen;
  for (const auto& [istek, yanit] : durumlar) {
    girdi += istek;
    beklenen += yanit;
  }
  EXPECT_EQ(tekBaglantiyiIsle(y, girdi), beklenen);
  // A malformed request gets the server's own reply and the connection's end.
  EXPECT_EQ(tekBaglantiyiIsle(y, "GET /c?0 HTTP/1.0\r\nConnection: keep-alive\r\n\r\nBOZUK\r\n\r\n"),
            "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\n"
            "Connection: keep-alive\r\nContent-Length: 3\r\n\r\n{}\n"
            "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
            "Content-Length: 15\r\n\r\n400 Bad Request");
}

TEST(TekBaglanti, ServesAnInputBeyondTheSocketBuffer) {
  // The body is read by a handler while the rest of it is still being sent.
  Yonlendirici y;
  y.ekle("/boy", [](Cevap& c, const Istek& i) { c.govde = std::to_string(i.govdeOku(8 << 20).size()); });
  const std::size_t boy = 3 << 20;
  const std::string cikti = tekBaglantiyiIsle(
      y, istek("POST", "/boy", "Content-Length: " + std::to_string(boy) + "\r\n") + std::string(boy, 'x'));
  bhttp::response_parser<bhttp::string_body> p;
  boost::system::error_code ec;
  std::string_view kalan = cikti;
  while (!p.is_done() && !ec && !kalan.empty()) kalan.remove_prefix(p.put(asio::buffer(kalan), ec));
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(p.is_done()) << cikti;
  EXPECT_EQ(p.get().body(), std::to_string(boy));
  EXPECT_TRUE(kalan.empty());
}

}  // namespace
}  // namespace http
