// The Windows lookup against the system's own TCP table: a connection this
// process made to itself is found with its owner, in the agent's session,
// or, where the table names no owners (Wine), found and told so. (Wine has
// one session; another session's caller is the decision's unit test over a
// table of its own, in arayan_test.cpp.)
#include <gtest/gtest.h>

#include <boost/asio.hpp>

#include "arayan.h"

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

arayan::Uc uc(const tcp::endpoint& e) { return {e.address().to_v4().to_uint(), e.port()}; }

TEST(ArayaniBulWin32, AConnectionOfThisProcessIsInItsOwnSession) {
  net::io_context ioc;
  tcp::acceptor dinleyici(ioc, tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), 0));
  tcp::socket istemci(ioc);
  istemci.connect(dinleyici.local_endpoint());
  tcp::socket sunucu = dinleyici.accept();

  // Ends of no open connection first: once the table has shown that it
  // names no owners, it is not read again.
  arayan::Uc yok = uc(istemci.local_endpoint());
  yok.port = static_cast<std::uint16_t>(yok.port + 1);
  const arayan::Sonuc r = arayan::arayaniBul(yok, uc(sunucu.local_endpoint()));
  EXPECT_EQ(r.kim, arayan::Kim::belirsiz);
  EXPECT_EQ(r.ayrinti, "baglantinin satiri yok");
  EXPECT_FALSE(r.kalici);

  const arayan::Sonuc s =
      arayan::arayaniBul(uc(istemci.local_endpoint()), uc(sunucu.local_endpoint()));
  if (s.kim == arayan::Kim::belirsiz) {
    // Wine's table gives every row process 0: both rows of the connection
    // were found (the ends read right), and neither names an owner.
    EXPECT_TRUE(s.kalici);
    EXPECT_EQ(s.ayrinti, "sistem baglantilarin sahiplerini bildirmiyor");
  } else {
    EXPECT_EQ(s.kim, arayan::Kim::ayni) << s.ayrinti;
  }
}

}  // namespace
