#include "tek_kopya.h"

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace net = boost::asio;
using tcp = net::ip::tcp;

namespace {

/// A one-shot TCP server on an ephemeral loopback port that answers the
/// first connection with canned bytes, then holds it open for `tut` or
/// until the server is destroyed, whichever comes first.
class KonserveSunucu {
 public:
  KonserveSunucu(std::string yanit, std::chrono::milliseconds tut = {})
      : kabul_(ioc_, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)) {
    port_ = kabul_.local_endpoint().port();
    is_ = std::thread([this, yanit, tut] {
      boost::system::error_code ec;
      tcp::socket s = kabul_.accept(ec);
      if (ec) return;
      char tampon[4096];
      s.read_some(net::buffer(tampon), ec);  // the request; its content is not checked here
      net::write(s, net::buffer(yanit), ec);
      std::unique_lock k(kilit_);
      bitti_.wait_for(k, tut, [this] { return bitiyor_; });
    });
  }
  ~KonserveSunucu() {
    {
      std::lock_guard k(kilit_);
      bitiyor_ = true;
    }
    bitti_.notify_all();
    is_.join();
  }
  unsigned short port() const { return port_; }

 private:
  net::io_context ioc_;
  tcp::acceptor kabul_;
  unsigned short port_;
  std::mutex kilit_;
  std::condition_variable bitti_;
  bool bitiyor_ = false;
  std::thread is_;
};

std::string yanit(const std::string& durum, const std::string& govde) {
  return "HTTP/1.1 " + durum +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(govde.size()) +
         "\r\n\r\n" + govde;
}

}  // namespace

TEST(DigerKopyaCalisiyor, OnlyTheStringOkUnderDurumOrTheRefusalWith403Counts) {
  using enum DigerKopya;
  const std::string baska = R"({"hata":"ajan baska bir kullanicinin oturumunda calisiyor"})";
  struct Durum {
    std::string yanit;
    DigerKopya beklenen;
  } durumlar[] = {
      {yanit("200 OK", R"({"durum":"ok","surum":"2.1"})"), calisiyor},
      {yanit("500 Internal Server Error", R"({"durum":"ok"})"), calisiyor},
      {yanit("200 OK", R"({"durum":"OK"})"), yok},
      {yanit("200 OK", R"({"durum":true})"), yok},
      {yanit("200 OK", R"({"durum":{"x":"ok"}})"), yok},
      {yanit("200 OK", R"({"ic":{"durum":"ok"}})"), yok},
      {yanit("200 OK", R"({"durum":"no","durum":"ok"})"), calisiyor},
      {yanit("200 OK", "true"), yok},
      {yanit("200 OK", R"(["durum","ok"])"), yok},
      {yanit("200 OK", "OK"), yok},
      {yanit("200 OK", R"({"durum":"ok")"), yok},  // cut off
      {yanit("200 OK", R"({"durum":"ok"} trailing bytes are not examined)"), calisiyor},
      {"SSH-2.0-OpenSSH_9.2\r\n", yok},
      // The refusal of a caller of another session: that text under
      // "hata", exactly, on a 403.
      {yanit("403 Forbidden", baska), baskaOturumda},
      {yanit("403 Forbidden", baska + " trailing"), baskaOturumda},
      {yanit("200 OK", baska), yok},
      {yanit("500 Internal Server Error", baska), yok},
      {yanit("403 Forbidden", R"({"hata":"izin verilmeyen Host basligi"})"), yok},
      {yanit("403 Forbidden", R"({"hata":"AJAN BASKA BIR KULLANICININ OTURUMUNDA CALISIYOR"})"),
       yok},
      {yanit("403 Forbidden", R"({"hata":["ajan baska bir kullanicinin oturumunda calisiyor"]})"),
       yok},
      {yanit("403 Forbidden",
             R"({"ic":{"hata":"ajan baska bir kullanicinin oturumunda calisiyor"}})"),
       yok},
      {yanit("403 Forbidden", R"({"hata":"ajan baska bir kullanicinin oturumunda calisiyor")"),
       yok},  // cut off
      {yanit("403 Forbidden", R"({"hata":"x","durum":"ok"})"), calisiyor},
  };
  for (const Durum& d : durumlar) {
    KonserveSunucu s(d.yanit);
    EXPECT_EQ(digerKopyaCalisiyor(s.port(), std::chrono::seconds(3)), d.beklenen) << d.yanit;
  }
}

TEST(DigerKopyaCalisiyor, DecidesOnTheFirstValueWithoutWaitingForTheRest) {
  // The body announces more than it sends and the connection stays open: the
  // first value is enough, so the answer comes before the time limit.
  // The limit is long, so that only a wait for the rest could reach it.
  KonserveSunucu s("HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n{\"durum\":\"ok\"}",
                   std::chrono::seconds(120));
  auto once = std::chrono::steady_clock::now();
  EXPECT_EQ(digerKopyaCalisiyor(s.port(), std::chrono::seconds(60)), DigerKopya::calisiyor);
  EXPECT_LT(std::chrono::steady_clock::now() - once, std::chrono::seconds(30));
}

TEST(DigerKopyaCalisiyor, NoAnswerWithinTheLimitIsNoAgent) {
  KonserveSunucu yavas("", std::chrono::milliseconds(800));  // accepts, reads, never answers
  EXPECT_EQ(digerKopyaCalisiyor(yavas.port(), std::chrono::milliseconds(300)), DigerKopya::yok);

  unsigned short bos;
  {
    net::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
    bos = a.local_endpoint().port();
  }
  EXPECT_EQ(digerKopyaCalisiyor(bos, std::chrono::milliseconds(300)), DigerKopya::yok);  // refused
}
