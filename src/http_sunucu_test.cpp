#include "http_sunucu.h"

#include <algorithm>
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

// ---- The server over real sockets ------------------------------------------------------

/// A client of its own io_context, every wait bounded so a fault fails the
/// test instead of hanging it.
class Istemci {
 public:
  explicit Istemci(unsigned short port) {
    soket_.connect({asio::ip::make_address_v4("127.0.0.1"), port});
  }

  void gonder(std::string_view veri) {
    asio::write(soket_, asio::buffer(veri.data(), veri.size()));
  }

  /// One reply; nothing when the connection ends or `sure` passes first.
  std::optional<Yanit> oku(bool head = false, std::chrono::milliseconds sure = 30s) {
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
  bool sessizceKapandi(std::chrono::milliseconds sure = 30s) {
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
    return cv.wait_for(k, 30s, [&] { return bekleyen >= n; });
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
    // Sends back the body, read up to the limit its path names.
    for (std::size_t sinir : {3, 4, 5, 1000, 400000}) {
      y.ekle("/govde/" + std::to_string(sinir),
             Rota{nullptr, sinir, [this](Cevap& c, const Istek& i) {
                    c.govde = i.govde;
                    std::lock_guard k(kapi.m);
                    okunanlar.push_back(c.govde);
                    kapi.cv.notify_all();
                  }});
    }
    y.ekle("/bekle", [this](Cevap& c, const Istek&) {
      kapi.bekle();
      c.govde = "bitti";
    });
    y.ekle("/bekle/govde", Rota{nullptr, 1000, [this](Cevap& c, const Istek& i) {
                                  kapi.bekle();
                                  c.govde = i.govde;
                                  std::lock_guard k(kapi.m);
                                  okunanlar.push_back(c.govde);
                                  kapi.cv.notify_all();
                                }});
    SunucuAyarlari ayarlar;
    ayarlar.baslikSuresi = 300ms;
    ayarlar.baslikSiniri = 2048;
    sunucu = std::make_unique<Sunucu>(std::move(y), ayarlar);
    ASSERT_TRUE(sunucu->bagla("127.0.0.1", 0, nullptr));
    port = sunucu->port();
    ASSERT_NE(port, 0);
    sonuc = std::async(std::launch::async, [this] { return sunucu->calistir(nullptr); });
  }

  void TearDown() override {
    kapi.ac();
    sunucu->kapat();
    if (sonuc.valid()) {
      EXPECT_EQ(sonuc.wait_for(30s), std::future_status::ready);
    }
  }

  std::unique_ptr<Sunucu> sunucu;
  unsigned short port = 0;
  std::future<bool> sonuc;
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
      {istek("GET", "/r", "X: " + std::string(3000, 'a') + "\r\n"),
       431},  // beyond the header limit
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
  yavas.gonder(istek("POST", "/govde/1000", "Content-Length: 10\r\n"));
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
  k.gonder(istek("POST", "/govde/5", "Content-Length: 20\r\n") + std::string(20, 'x') +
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
  buyuk.gonder(istek("POST", "/govde/3", "Content-Length: 1000000\r\n") + std::string(1000, 'y'));
  y = buyuk.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->body(), "yyy");
  EXPECT_FALSE(y->keep_alive());

  // A client that waits for "100 Continue" gets it when the body is read.
  Istemci devam(port);
  devam.gonder(istek("POST", "/govde/4", "Content-Length: 4\r\nExpect: 100-continue\r\n"));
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
       {istek("POST", "/govde/1000", "Content-Length: 10\r\n") + "0123", "456", "789"},
       "0123456789",
       true},
      {"announced, longer than the limit",
       {istek("POST", "/govde/4", "Content-Length: 10\r\n"), "01234", "56789"},
       "0123",
       true},
      {"announced, longer than one read",
       {istek("POST", "/govde/400000", "Content-Length: 300000\r\n") + uzun.substr(0, 1000),
        uzun.substr(1000)},
       uzun,
       true},
      // The body is read past the header's first read, up to its end and not
      // into the request behind it.
      {"announced, the next request right behind it",
       {istek("POST", "/govde/400000", "Content-Length: 5000\r\n") + uzun.substr(0, 5000) +
        istek("GET", "/r")},
       uzun.substr(0, 5000),
       true},
      {"chunked",
       {istek("POST", "/govde/1000", "Transfer-Encoding: chunked\r\n") + "4\r\nab", "cd\r",
        "\n3\r\nefg\r\n0\r\n\r\n"},
       "abcdefg",
       true},
      // The rest is small: read and dropped, its framing checked, and the connection kept.
      {"chunked, longer than the limit",
       {istek("POST", "/govde/5", "Transfer-Encoding: chunked\r\n") + "4\r\nabcd\r\n",
        "3\r\nefg\r\n0\r\n\r\n"},
       "abcde",
       true},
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

TEST_F(SunucuTesti, TimersRunOnceAtTheirTimeAndNotWhenCancelledOrReplaced) {
  std::mutex m;
  std::condition_variable cv;
  std::vector<int> calisanlar;
  const auto kaydet = [&](int n) {
    return [&, n] {
      std::lock_guard k(m);
      calisanlar.push_back(n);
      cv.notify_all();
    };
  };
  Zamanlayici& z = sunucu->zamanlayici();
  const auto simdi = Zamanlayici::Saat::now();
  z.kur(1, simdi + 20ms, kaydet(1));
  z.kur(2, simdi + 10ms, kaydet(2));
  z.iptal(2);
  z.kur(3, simdi + 30ms, kaydet(3));
  z.kur(3, simdi + 40ms, kaydet(33));  // the same number again replaces the timer
  z.kur(4, simdi - 1s, kaydet(4));     // a time already past runs soon
  z.iptal(99);                         // never set: nothing
  // The last to come, well after the others would have run.
  z.kur(5, simdi + 300ms, kaydet(5));
  {
    std::unique_lock k(m);
    ASSERT_TRUE(cv.wait_for(k, 30s, [&] {
      return std::find(calisanlar.begin(), calisanlar.end(), 5) != calisanlar.end();
    }));
    EXPECT_EQ(std::multiset<int>(calisanlar.begin(), calisanlar.end()),
              (std::multiset<int>{1, 33, 4, 5}));
  }
  z.iptal(5);  // after it ran: nothing
}

TEST_F(SunucuTesti, ATimersWorkThatBlocksHoldsUpNoRequest) {
  // The work runs as a handler does, never on the event loop's own turn.
  sunucu->zamanlayici().kur(1, Zamanlayici::Saat::now(), [this] { kapi.bekle(); });
  ASSERT_TRUE(kapi.bekleyenOlur(1));
  Istemci k(port);
  k.gonder(istek("GET", "/r"));
  auto y = k.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 200u);
}

TEST_F(SunucuTesti, CloseCutsAtOnceEveryConnectionNotInItsHandler) {
  Istemci bos(port);
  bos.gonder(istek("GET", "/r"));
  ASSERT_TRUE(bos.oku());
  Istemci yeni(port);  // accepted, nothing sent yet
  Istemci govdeli(port);
  govdeli.gonder(istek("POST", "/bekle/govde", "Content-Length: 100\r\n") +
                 "ilk");  // a body that never completes

  const auto once = std::chrono::steady_clock::now();
  std::thread([this] { sunucu->kapat(); }).join();
  EXPECT_LT(std::chrono::steady_clock::now() - once, 4s)
      << "waited for connections not in a handler";
  ASSERT_EQ(sonuc.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sonuc.get());
  EXPECT_TRUE(bos.sessizceKapandi());
  EXPECT_TRUE(yeni.sessizceKapandi());
  EXPECT_TRUE(govdeli.sessizceKapandi());
  {
    std::lock_guard k(kapi.m);
    EXPECT_TRUE(okunanlar.empty()) << "a handler ran on a body that never came whole";
  }
  // The port is free for a successor at once.
  Sunucu sonraki{Yonlendirici{}};
  EXPECT_TRUE(sonraki.bagla("127.0.0.1", port, nullptr));
}

TEST_F(SunucuTesti, CloseLetsARunningHandlerSendItsReply) {
  Istemci isleniyor(port);
  isleniyor.gonder(istek("POST", "/bekle/govde", "Content-Length: 4\r\n") + "etkt");
  ASSERT_TRUE(kapi.bekleyenOlur(1));
  Istemci bos(port);

  std::promise<void> kapandi;
  std::thread kapatan([&] {
    sunucu->kapat();
    kapandi.set_value();
  });
  auto bitti = kapandi.get_future();
  // The idle connection goes at once; close waits for the running handler.
  EXPECT_TRUE(bos.sessizceKapandi());
  EXPECT_EQ(bitti.wait_for(200ms), std::future_status::timeout);
  kapi.ac();
  auto y = isleniyor.oku();
  ASSERT_TRUE(y);
  EXPECT_EQ(y->result_int(), 200u);
  EXPECT_EQ(y->body(), "etkt");
  EXPECT_FALSE(y->keep_alive());
  EXPECT_EQ(bitti.wait_for(30s), std::future_status::ready);
  kapatan.join();
  ASSERT_EQ(sonuc.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sonuc.get());
}

TEST(SunucuYavasIstemci, StalledBodiesHoldNoThread) {
  // Far more clients stalled mid-body than threads the server may start:
  // each would hold one if a body were read by waiting for it.
  Yonlendirici y;
  y.ekle("/p", Rota{nullptr, 1000, [](Cevap& c, const Istek& i) { c.govde = i.govde; }});
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "rota"; });
  SunucuAyarlari ayarlar;
  ayarlar.enFazlaIsci = 2;
  Sunucu sunucu(std::move(y), ayarlar);
  ASSERT_TRUE(sunucu.bagla("127.0.0.1", 0, nullptr));
  auto sonuc = std::async(std::launch::async, [&] { return sunucu.calistir(nullptr); });
  std::vector<std::unique_ptr<Istemci>> duranlar;
  for (int n = 0; n < 20; ++n) {
    duranlar.push_back(std::make_unique<Istemci>(sunucu.port()));
    duranlar.back()->gonder(istek("POST", n % 2 ? "/p" : "/r", "Content-Length: 100\r\n") + "a");
  }
  duranlar.push_back(std::make_unique<Istemci>(sunucu.port()));
  duranlar.back()->gonder(istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "5\r\nab");
  std::this_thread::sleep_for(100ms);
  Istemci k(sunucu.port());
  const auto once = std::chrono::steady_clock::now();
  k.gonder(istek("GET", "/r"));
  auto yanit = k.oku(false, 20s);
  ASSERT_TRUE(yanit);
  EXPECT_EQ(yanit->body(), "rota");
  EXPECT_LT(std::chrono::steady_clock::now() - once, 20s);  // never, if held up behind them
  // A stalled body that completes later is served.
  duranlar[1]->gonder(std::string(99, 'b'));
  yanit = duranlar[1]->oku();
  ASSERT_TRUE(yanit);
  EXPECT_EQ(yanit->body(), "a" + std::string(99, 'b'));
  sunucu.kapat();
  EXPECT_EQ(sonuc.wait_for(30s), std::future_status::ready);
}

TEST(SunucuKapanis, AHandlerThatNeverEndsIsCutAfterTheGrace) {
  Kapi kapi;
  Yonlendirici y;
  y.ekle("/bekle", [&](Cevap&, const Istek&) { kapi.bekle(); });
  SunucuAyarlari ayarlar;
  ayarlar.kapanisSuresi = 300ms;
  Sunucu sunucu(std::move(y), ayarlar);
  ASSERT_TRUE(sunucu.bagla("127.0.0.1", 0, nullptr));
  auto sonuc = std::async(std::launch::async, [&] { return sunucu.calistir(nullptr); });
  Istemci k(sunucu.port());
  k.gonder(istek("GET", "/bekle"));
  ASSERT_TRUE(kapi.bekleyenOlur(1));
  const auto once = std::chrono::steady_clock::now();
  sunucu.kapat();
  const auto gecen = std::chrono::steady_clock::now() - once;
  EXPECT_GE(gecen, 250ms);
  EXPECT_LT(gecen, 20s);
  EXPECT_TRUE(k.sessizceKapandi());
  EXPECT_EQ(sonuc.wait_for(30s), std::future_status::ready);
  kapi.ac();
}

TEST_F(SunucuTesti, SecondListenerOnTheSamePortFails) {
  Sunucu ikinci{Yonlendirici{}};
  std::string hata;
  ASSERT_FALSE(ikinci.bagla("127.0.0.1", port, &hata));
  EXPECT_FALSE(hata.empty());
  // The first listener still serves.
  Istemci k(port);
  k.gonder(istek("GET", "/r"));
  EXPECT_TRUE(k.oku());
}

}  // namespace
}  // namespace http
