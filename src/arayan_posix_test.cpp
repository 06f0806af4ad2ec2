#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <boost/asio.hpp>
#include <fstream>
#include <iterator>

#include "arayan_posix.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using arayan::Kim;
using arayan::Uc;

TEST(ProcTcpOku, ReadsTheEndsAndTheUserOfEachRow) {
  // As the kernel writes it: the address a native 32-bit number of bytes
  // in network order (little-endian here), the port in host order.
  const std::string metin =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
      "inode\n"
      "   0: 0100007F:2396 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 "
      "1234 1 0000000000000000 100 0 0 10 0\n"
      "   1: 0100007F:C350 0100007F:2396 01 00000000:00000000 00:00000000 00000000  1001        0 "
      "5678 1 0000000000000000 20 4 30 10 -1\n"
      "   2: 0200007F:0050 0A01A8C0:D431 01 00000000:00000000 03:00000F0E 00000000 4294967295 0 0\n"
      // TIME_WAIT: user 0 stands for none.
      "   5: 0100007F:C351 0100007F:2396 06 00000000:00000000 03:00000F0E 00000000     0 0 0\n"
      "   3: garbage\n"
      "   4: 0100007F:1FFFF 0100007F:2396 01 00000000:00000000 00:00000000 00000000  5 0 0\n";
  const auto satirlar = arayan::procTcpOku(metin);
  ASSERT_EQ(satirlar.size(), 3u);
  EXPECT_EQ(satirlar[0].yerel, (Uc{0x7F000001, 9110}));
  EXPECT_EQ(satirlar[0].uzak, (Uc{0, 0}));
  EXPECT_EQ(satirlar[0].sahip, 0u);
  EXPECT_EQ(satirlar[1].yerel, (Uc{0x7F000001, 50000}));
  EXPECT_EQ(satirlar[1].uzak, (Uc{0x7F000001, 9110}));
  EXPECT_EQ(satirlar[1].sahip, 1001u);
  EXPECT_EQ(satirlar[2].yerel, (Uc{0x7F000002, 80}));
  EXPECT_EQ(satirlar[2].uzak, (Uc{0xC0A8010A, 54321}));
  EXPECT_EQ(satirlar[2].sahip, 4294967295u);
  EXPECT_TRUE(arayan::procTcpOku("").empty());
}

/// A live loopback connection of this process: the client's end and the
/// accepting end.
struct Baglanti {
  net::io_context ioc;
  tcp::acceptor dinleyici{ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0)};
  tcp::socket istemci{ioc};
  tcp::socket sunucu{ioc};
  Baglanti() {
    istemci.connect(dinleyici.local_endpoint());
    sunucu = dinleyici.accept();
  }
  static Uc uc(const tcp::endpoint& e) { return {e.address().to_v4().to_uint(), e.port()}; }
  Uc istemciUcu() const { return uc(istemci.local_endpoint()); }
  Uc sunucuUcu() const { return uc(sunucu.local_endpoint()); }
};

TEST(ArayaniBul, AConnectionOfThisProcessIsItsOwnUser) {
  Baglanti b;
  const arayan::Sonuc s = arayan::arayaniBul(b.istemciUcu(), b.sunucuUcu());
  EXPECT_EQ(s.kim, Kim::ayni) << s.ayrinti;
  // Ends that name no open connection (the client's port one off, the
  // ends swapped onto a port that listens nowhere): nothing to tell.
  Uc baskaPort = b.istemciUcu();
  baskaPort.port = static_cast<std::uint16_t>(baskaPort.port + 1);
  EXPECT_EQ(arayan::arayaniBul(baskaPort, b.sunucuUcu()).kim, Kim::belirsiz);
  EXPECT_EQ(arayan::arayaniBul({0, 0}, b.sunucuUcu()).kim, Kim::belirsiz);
}

TEST(ArayaniBul, AClientEndInTimeWaitHasNoUser) {
  // The client closes first, so its end waits out TIME_WAIT, where the
  // kernel keeps no user (it reports 0, which would be root).
  Baglanti b;
  const Uc istemci = b.istemciUcu(), sunucu = b.sunucuUcu();
  b.istemci.close();
  b.sunucu.close();
  arayan::Sonuc s;
  for (int i = 0; i < 100; ++i) {  // the last FIN is taken by the kernel a moment later
    s = arayan::arayaniBul(istemci, sunucu);
    if (s.ayrinti == "istemci baglantiyi kapatmis") break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(s.kim, Kim::belirsiz);
  EXPECT_EQ(s.ayrinti, "istemci baglantiyi kapatmis");
}

TEST(ArayaniBul, TheTextTableHoldsTheSameConnectionAndUser) {
  // The fallback's source: the client's row is there, owned by this user.
  Baglanti b;
  std::ifstream f("/proc/net/tcp");
  ASSERT_TRUE(f);
  const std::string metin{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  const auto satirlar = arayan::procTcpOku(metin);
  const auto satir = std::find_if(satirlar.begin(), satirlar.end(), [&](const auto& s) {
    return s.yerel == b.istemciUcu() && s.uzak == b.sunucuUcu();
  });
  ASSERT_NE(satir, satirlar.end());
  EXPECT_EQ(satir->sahip, ::geteuid());
}

}  // namespace
