// The registry of connections: which idle connections give way when
// descriptors run short, and what closing the server does to each.
#include "http_kayit.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "soket_cifti.h"

namespace http {
namespace {

using namespace std::chrono_literals;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

/// A connected pair: the server's end registered, the client's end to
/// write on and to see the server's end cut.
struct Baglanti {
  explicit Baglanti(asio::io_context& ioc) : sunucu(ioc), istemci(ioc) {
    boost::system::error_code ec;
    auto [s, i] = soket::ciftAc(ec);
    EXPECT_FALSE(ec);
    sunucu.assign(tcp::v4(), s);
    istemci.assign(tcp::v4(), i);
    istemci.non_blocking(true);
    kayitli = std::make_unique<KayitliBaglanti>(sunucu.native_handle());
  }
  /// Whether the server's end was cut: the client reads its end.
  bool kesildi() {
    char c;
    boost::system::error_code ec;
    istemci.read_some(asio::buffer(&c, 1), ec);
    return ec == asio::error::eof;
  }
  tcp::socket sunucu, istemci;
  std::unique_ptr<KayitliBaglanti> kayitli;
};

struct KayitDeneyi : ::testing::Test {
  asio::io_context ioc;
  OturumKaydi kayit;
  std::vector<std::unique_ptr<Baglanti>> b;
  void SetUp() override {
    for (int i = 0; i < 4; ++i) {
      b.push_back(std::make_unique<Baglanti>(ioc));
      ASSERT_TRUE(kayit.ekle(b.back()->kayitli.get()));
    }
  }
  void TearDown() override {
    for (auto& x : b) kayit.cikar(x->kayitli.get());
  }
  std::vector<bool> kesilenler() {
    std::vector<bool> v;
    for (auto& x : b) v.push_back(x->kesildi());
    return v;
  }
  static auto sonra() { return std::chrono::steady_clock::now() + 1s; }
};

TEST_F(KayitDeneyi, IdleLongestGiveWayFirstSkippingThoseWithARequestArrived) {
  // Idle in the order 2, 0, 1, 3; then 2 again, which moves it last.
  for (int i : {2, 0, 1, 3}) kayit.bostaOldu(b[i]->kayitli.get());
  kayit.bostaBitti(b[2]->kayitli.get());
  kayit.bostaOldu(b[2]->kayitli.get());
  // 0 has a request waiting to be read.
  b[0]->istemci.non_blocking(false);
  asio::write(b[0]->istemci, asio::buffer("G", 1));
  b[0]->istemci.non_blocking(true);
  EXPECT_EQ(kayit.bostalariKes(2, sonra()), 2u);
  EXPECT_EQ(kesilenler(), (std::vector<bool>{false, true, false, true}));
  // Those cut have left the idle list: the next to go is 2, never 0.
  EXPECT_EQ(kayit.bostalariKes(5, sonra()), 1u);
  EXPECT_EQ(kesilenler(), (std::vector<bool>{false, true, true, true}));
  EXPECT_EQ(kayit.sayi(), 4u);
}

TEST_F(KayitDeneyi, NotIdleOrIdleOnlyAMomentIsNotCut) {
  const auto once = std::chrono::steady_clock::now();
  kayit.bostaOldu(b[0]->kayitli.get());
  kayit.bostaOldu(b[1]->kayitli.get());
  kayit.bostaBitti(b[1]->kayitli.get());       // its request came
  EXPECT_EQ(kayit.bostalariKes(4, once), 0u);  // 0 went idle only now
  EXPECT_EQ(kayit.bostalariKes(4, sonra()), 1u);
  EXPECT_EQ(kesilenler(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(KayitDeneyi, ClosedConnectionsDescriptorIsLeftAlone) {
  kayit.bostaOldu(b[0]->kayitli.get());
  EXPECT_TRUE(b[0]->kayitli->kapanisiIsaretle());
  EXPECT_FALSE(b[0]->kayitli->kapanisiIsaretle());
  b[0]->kayitli->kes();  // its number may be another connection's by now
  EXPECT_FALSE(b[0]->kesildi());
}

TEST_F(KayitDeneyi, ClosingCutsAllButHandlersThenWaitsForTheirReplies) {
  ASSERT_TRUE(kayit.isleyiciBasliyor(b[1]->kayitli.get()));
  EXPECT_TRUE(b[1]->kayitli->isleyicide());
  std::atomic<bool> cevapVerildi{false};
  std::thread isleyici([&] {
    std::this_thread::sleep_for(50ms);
    // The others are cut while this handler still runs; this one is not.
    EXPECT_EQ(kesilenler(), (std::vector<bool>{true, false, true, true}));
    cevapVerildi = true;
    kayit.isleyiciBitti(b[1]->kayitli.get());
  });
  kayit.kapat(60s);
  EXPECT_TRUE(cevapVerildi);
  isleyici.join();
  EXPECT_FALSE(b[1]->kayitli->isleyicide());
  EXPECT_TRUE(b[1]->kesildi());
  EXPECT_TRUE(kayit.kapaniyor());
  EXPECT_FALSE(kayit.isleyiciBasliyor(b[2]->kayitli.get()));
  Baglanti yeni(ioc);
  EXPECT_FALSE(kayit.ekle(yeni.kayitli.get()));
}

}  // namespace
}  // namespace http
