// Descriptors: accept failures that the system recovers from must not end
// serving, and near the limit idle connections give way to new clients.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <future>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "http_sunucu.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using namespace std::chrono_literals;

std::size_t acikTanimlayicilar() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& g : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n - 1;  // the iterator's own
}

/// Serves `s` on a thread of its own and closes it on every way out of the
/// test, before the future waits for calistir(): a failed assertion ends
/// the test instead of hanging it.
class Calisan {
 public:
  explicit Calisan(Sunucu& s)
      : s_(s), sonuc_(std::async(std::launch::async, [&s] { return s.calistir(nullptr); })) {}
  ~Calisan() { s_.kapat(); }
  std::future<bool>& sonuc() { return sonuc_; }

 private:
  Sunucu& s_;
  std::future<bool> sonuc_;
};

TEST(SunucuPosix, RunningOutOfDescriptorsPausesAcceptingOnly) {
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "tamam"; });
  Sunucu sunucu(std::move(y));
  ASSERT_TRUE(sunucu.bagla("127.0.0.1", 0, nullptr));
  Calisan calisan(sunucu);
  std::future<bool>& sonuc = calisan.sonuc();

  asio::io_context ioc;
  timeval bekleme{5, 0};  // a server that never answers fails the test, not hangs it
  {
    // One request served first: the server's threads and code paths are
    // all up before the descriptors run out (a sanitizer's checks need
    // descriptors of their own on a first use).
    asio::ip::tcp::socket ilk(ioc);
    ilk.connect({asio::ip::make_address_v4("127.0.0.1"), sunucu.port()});
    ::setsockopt(ilk.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bekleme, sizeof bekleme);
    bhttp::write(ilk, bhttp::request<bhttp::empty_body>(bhttp::verb::get, "/r", 11));
    boost::beast::flat_buffer t;
    bhttp::response<bhttp::string_body> c;
    bhttp::read(ilk, t, c);
  }
  asio::ip::tcp::socket istemci(ioc);
  istemci.open(asio::ip::tcp::v4());
  ::setsockopt(istemci.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bekleme, sizeof bekleme);

  rlimit eski;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eski), 0);
  rlimit dar = eski;
  dar.rlim_cur = acikTanimlayicilar();  // not one descriptor left for accept
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &dar), 0);
  // Descriptors closed earlier leave free numbers below the limit: taken
  // too, so that accept finds none at all and no connection is served early.
  std::vector<int> dolgu;
  for (int d; (d = ::dup(2)) >= 0;) dolgu.push_back(d);
  istemci.connect({asio::ip::make_address_v4("127.0.0.1"), sunucu.port()});
  // The request goes with the connection: should the server still get a
  // descriptor that the warm-up's close freed after the count, the
  // connection is not idle, and near the limit only idle ones give way.
  bhttp::request<bhttp::empty_body> istek(bhttp::verb::get, "/r", 11);
  bhttp::write(istemci, istek);
  std::this_thread::sleep_for(350ms);  // several failed accepts
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &eski), 0);
  for (int d : dolgu) ::close(d);

  EXPECT_NE(sonuc.wait_for(0s), std::future_status::ready) << "serving ended";
  boost::beast::flat_buffer tampon;
  bhttp::response<bhttp::string_body> cevap;
  boost::system::error_code ec;
  bhttp::read(istemci, tampon, cevap, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(cevap.body(), "tamam");

  sunucu.kapat();
  EXPECT_TRUE(sonuc.get());
}

TEST(SunucuPosix, NearTheDescriptorLimitTheLongestIdleGiveWay) {
  std::mutex m;
  std::condition_variable cv;
  bool acik = false, girdi = false;
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "tamam"; });
  y.ekle("/bekle", [&](Cevap& c, const Istek&) {
    std::unique_lock k(m);
    girdi = true;
    cv.notify_all();
    cv.wait(k, [&] { return acik; });
    c.govde = "bitti";
  });
  rlimit sinir;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &sinir), 0);
  ASSERT_NE(sinir.rlim_cur, RLIM_INFINITY);
  SunucuAyarlari ayarlar;
  // Room for three connections: a fourth and fifth make the oldest idle go.
  ayarlar.tanimlayiciPayi = static_cast<std::size_t>(sinir.rlim_cur) - 3;
  Sunucu sunucu(std::move(y), ayarlar);
  ASSERT_TRUE(sunucu.bagla("127.0.0.1", 0, nullptr));
  Calisan calisan(sunucu);
  std::future<bool>& sonuc = calisan.sonuc();

  asio::io_context ioc;
  auto baglan = [&] {
    auto s = std::make_unique<asio::ip::tcp::socket>(ioc);
    s->connect({asio::ip::make_address_v4("127.0.0.1"), sunucu.port()});
    timeval bekleme{5, 0};
    ::setsockopt(s->native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bekleme, sizeof bekleme);
    return s;
  };
  auto kapandiMi = [](asio::ip::tcp::socket& s) {
    char c;
    boost::system::error_code ec;
    s.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof || ec == asio::error::connection_reset;
  };
  auto isleniyor = baglan();
  bhttp::write(*isleniyor, bhttp::request<bhttp::empty_body>(bhttp::verb::get, "/bekle", 11));
  {
    std::unique_lock k(m);
    ASSERT_TRUE(cv.wait_for(k, 30s, [&] { return girdi; }));
  }
  auto enEski = baglan();
  std::this_thread::sleep_for(50ms);
  auto eski = baglan();
  std::this_thread::sleep_for(400ms);  // both idle long enough to be closed
  auto yeni = baglan();                // four open: the oldest idle goes
  EXPECT_TRUE(kapandiMi(*enEski));
  auto dahaYeni = baglan();  // the idle one next in age goes
  EXPECT_TRUE(kapandiMi(*eski));

  // The newest are served, and the connection in its handler was never closed.
  for (auto* s : {yeni.get(), dahaYeni.get()}) {
    bhttp::write(*s, bhttp::request<bhttp::empty_body>(bhttp::verb::get, "/r", 11));
    boost::beast::flat_buffer tampon;
    bhttp::response<bhttp::string_body> cevap;
    boost::system::error_code ec;
    bhttp::read(*s, tampon, cevap, ec);
    ASSERT_FALSE(ec) << ec.message();
    EXPECT_EQ(cevap.body(), "tamam");
  }
  {
    std::lock_guard k(m);
    acik = true;
    cv.notify_all();
  }
  boost::beast::flat_buffer tampon;
  bhttp::response<bhttp::string_body> cevap;
  boost::system::error_code ec;
  bhttp::read(*isleniyor, tampon, cevap, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(cevap.body(), "bitti");

  sunucu.kapat();
  EXPECT_TRUE(sonuc.get());
}

}  // namespace
}  // namespace http
