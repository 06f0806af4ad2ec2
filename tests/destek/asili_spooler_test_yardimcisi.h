// For tests of the agent's front while its spooler hangs: the agent's routes
// served over a spooler table whose calls the test holds (the fake's hook,
// or the CUPS layer behind a socket that does not answer), several hundred
// prints sent into it, and what needs no spooler asked for meanwhile.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "ajan.h"
#include "http_sunucu.h"

namespace asili_spooler {

using namespace std::chrono_literals;

/// How long a request that needs no spooler may take while the prints wait:
/// the slowest of every kind, each asked many times, connection included.
inline constexpr auto canlilikSiniri = 100ms;
/// Handler threads in these tests: enough to show the bound holds and the
/// rest wait, few enough that the pool reaches it in seconds (beyond its
/// first threads it adds one every 250 ms).
inline constexpr std::size_t tutulanIsci = 16;

/// Clients on one io_context (a context each would cost descriptors for
/// hundreds of connections), every wait bounded so that a fault fails the
/// test instead of hanging it.
class Istemciler {
 public:
  using tcp = boost::asio::ip::tcp;

  /// A new connection that has sent `bayt`.
  std::size_t gonder(unsigned short port, const std::string& bayt) {
    soketler_.push_back(std::make_unique<tcp::socket>(ioc_));
    soketler_.back()->connect({boost::asio::ip::make_address_v4("127.0.0.1"), port});
    boost::asio::write(*soketler_.back(), boost::asio::buffer(bayt));
    return soketler_.size() - 1;
  }

  /// The status code of connection `n`'s reply, once its header is in; 0
  /// when none comes within `sure`.
  unsigned durum(std::size_t n, std::chrono::milliseconds sure) {
    boost::asio::streambuf tampon;
    bool geldi = false;
    boost::asio::async_read_until(*soketler_[n], tampon, "\r\n\r\n",
                                  [&](boost::system::error_code ec, std::size_t) { geldi = !ec; });
    ioc_.restart();
    ioc_.run_for(sure);
    if (!ioc_.stopped()) {
      soketler_[n]->cancel();
      ioc_.restart();
      ioc_.run();
    }
    if (!geldi) return 0;
    const std::string satir(
        boost::asio::buffers_begin(tampon.data()),
        boost::asio::buffers_begin(tampon.data()) + std::min<std::size_t>(tampon.size(), 12));
    return satir.size() == 12 && satir.rfind("HTTP/1.1 ", 0) == 0
               ? unsigned(std::stoul(satir.substr(9)))
               : 0;
  }

  void kapat(std::size_t n) {
    boost::system::error_code ec;
    soketler_[n]->close(ec);
  }

 private:
  boost::asio::io_context ioc_;
  std::vector<std::unique_ptr<tcp::socket>> soketler_;
};

/// A print request to `yazici` of a label of its own.
inline std::string yazdirma(const std::string& yazici, const std::string& etiket) {
  const std::string govde = "{\"yazici\":\"" + yazici + "\",\"zpl\":\"" + etiket + "\"}";
  return "POST /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: http://localhost:3001\r\n"
         "Content-Type: application/json\r\nContent-Length: " +
         std::to_string(govde.size()) + "\r\n\r\n" + govde;
}

/// What the front answers without a spooler, and how.
struct OnIstek {
  const char* ad;
  std::string bayt;
  unsigned durum;
};

inline const std::vector<OnIstek>& spoolersizIstekler() {
  static const std::vector<OnIstek> istekler = {
      {"on ucus",
       "OPTIONS /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: http://localhost:3001\r\n"
       "Access-Control-Request-Method: POST\r\n\r\n",
       204},
      {"sagligin on ucusu",
       "OPTIONS /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: http://localhost:3001\r\n"
       "Access-Control-Request-Method: GET\r\n\r\n",
       204},
      {"yonlendiricinin 404'u", "GET /yok HTTP/1.1\r\nHost: 127.0.0.1:9110\r\n\r\n", 404},
      {"gonderen reddi",
       "POST /yazdir HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nOrigin: http://evil.example\r\n"
       "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}",
       403},
      {"Host reddi", "GET /saglik HTTP/1.1\r\nHost: evil.example:9110\r\n\r\n", 403},
      {"cerceve hatasi",
       "GET /saglik HTTP/1.1\r\nHost: 127.0.0.1:9110\r\nContent-Length: x\r\n\r\n", 400},
  };
  return istekler;
}

/// Serves the agent's routes over `tablo` with tutulanIsci handler threads,
/// sends one print for each of `etiketler` to `yazici`, and once
/// `tutulanCagri()` (the spooler calls being held) reaches the thread bound,
/// asks every request of spoolersizIstekler() many times, each answered within
/// canlilikSiniri. Then `birak()` lets the spooler answer, and every print
/// must be answered 200. Whether each label printed once is the caller's check.
inline void asiliykenSina(const spooler::Tablo& tablo, const std::string& yazici,
                          const std::vector<std::string>& etiketler,
                          const std::function<std::size_t()>& tutulanCagri,
                          const std::function<void()>& birak) {
  http::SunucuAyarlari ayarlar;
  ayarlar.enFazlaIsci = tutulanIsci;
  YazdirmaKaydi kayit;
  http::Sunucu sunucu(yonlendiriciKur(tablo, kayit), ayarlar);
  std::string hata;
  ASSERT_TRUE(sunucu.bagla("127.0.0.1", 0, &hata)) << hata;
  auto sonuc = std::async(std::launch::async, [&] { return sunucu.calistir(nullptr); });
  struct Kapanis {  // the spooler is let go and the server closed on every way out
    http::Sunucu& s;
    const std::function<void()>& birak;
    ~Kapanis() {
      birak();
      s.kapat();
    }
  } kapanis{sunucu, birak};

  Istemciler istemciler;
  std::vector<std::size_t> yazdirmalar;
  for (const std::string& e : etiketler)
    yazdirmalar.push_back(istemciler.gonder(sunucu.port(), yazdirma(yazici, e)));
  const auto son = std::chrono::steady_clock::now() + 120s;
  while (tutulanCagri() < tutulanIsci && std::chrono::steady_clock::now() < son)
    std::this_thread::sleep_for(10ms);
  ASSERT_GE(tutulanCagri(), tutulanIsci) << "the handlers never filled the pool";

  // A first round, not timed: it may wait behind prints still being read
  // and put to wait, which is the loop at work, not held up.
  for (const OnIstek& istek : spoolersizIstekler()) {
    const std::size_t n = istemciler.gonder(sunucu.port(), istek.bayt);
    ASSERT_EQ(istemciler.durum(n, 30s), istek.durum)
        << istek.ad << ": not answered while the spooler hangs";
    istemciler.kapat(n);
  }
  for (const OnIstek& istek : spoolersizIstekler()) {
    SCOPED_TRACE(istek.ad);
    std::chrono::steady_clock::duration enYavas{};
    for (int tur = 0; tur < 20; ++tur) {
      const auto once = std::chrono::steady_clock::now();
      const std::size_t n = istemciler.gonder(sunucu.port(), istek.bayt);
      // Bounded far beyond the limit: a front that does not answer fails here, not by hanging.
      ASSERT_EQ(istemciler.durum(n, 10s), istek.durum) << "turn " << tur;
      enYavas = std::max(enYavas, std::chrono::steady_clock::now() - once);
      istemciler.kapat(n);
    }
    EXPECT_LT(enYavas, canlilikSiniri)
        << std::chrono::duration_cast<std::chrono::milliseconds>(enYavas).count() << " ms";
  }

  birak();
  for (std::size_t i = 0; i < yazdirmalar.size(); ++i)
    ASSERT_EQ(istemciler.durum(yazdirmalar[i], 120s), 200u) << "print " << i;
  sunucu.kapat();
  ASSERT_EQ(sonuc.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(sonuc.get());
}

}  // namespace asili_spooler
