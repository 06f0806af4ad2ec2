// Accept failures that the system recovers from must not end serving; here
// the process runs out of descriptors for a while.
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <filesystem>
#include <future>
#include <thread>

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

TEST(SunucuPosix, RunningOutOfDescriptorsPausesAcceptingOnly) {
  Yonlendirici y;
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "tamam"; });
  Sunucu sunucu(std::move(y));
  ASSERT_EQ(sunucu.bagla("127.0.0.1", 0), std::nullopt);
  auto sonuc = std::async(std::launch::async, [&] { return sunucu.calistir(); });

  asio::io_context ioc;
  asio::ip::tcp::socket istemci(ioc);
  istemci.open(asio::ip::tcp::v4());
  timeval bekleme{5, 0};  // a server that never answers fails the test, not hangs it
  ::setsockopt(istemci.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &bekleme, sizeof bekleme);

  rlimit eski;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &eski), 0);
  rlimit dar = eski;
  dar.rlim_cur = acikTanimlayicilar();  // not one descriptor left for accept
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &dar), 0);
  istemci.connect({asio::ip::make_address_v4("127.0.0.1"), sunucu.port()});
  // Sent at once: a connection that waits idle while accept finds no
  // descriptor is one the server may close to make room.
  bhttp::request<bhttp::empty_body> istek(bhttp::verb::get, "/r", 11);
  bhttp::write(istemci, istek);
  std::this_thread::sleep_for(350ms);  // several failed accepts
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &eski), 0);

  EXPECT_NE(sonuc.wait_for(0s), std::future_status::ready) << "serving ended: " << sonuc.get().value_or("");
  boost::beast::flat_buffer tampon;
  bhttp::response<bhttp::string_body> cevap;
  boost::system::error_code ec;
  bhttp::read(istemci, tampon, cevap, ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_EQ(cevap.body(), "tamam");

  sunucu.kapat();
  EXPECT_EQ(sonuc.get(), std::nullopt);
}

}  // namespace
}  // namespace http
