// A connection's clock: its action runs once its present end has passed,
// never after it was stopped, and an end moved earlier is kept.
#include "http_saat.h"

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace http {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct SaatDeneyi : ::testing::Test {
  boost::asio::io_context ioc;
  Saat saat{ioc.get_executor()};
  int bitti = 0;
  Clock::time_point bittigi{};
  auto eylem() {
    return [this] {
      ++bitti;
      bittigi = Clock::now();
    };
  }
};

TEST_F(SaatDeneyi, EndMovedLaterRunsOnceAtTheLastEnd) {
  const auto bas = Clock::now();
  saat.kur(bas + 20ms, eylem());
  saat.kur(bas + 60ms, eylem());  // a later request's header: the wait goes on
  ioc.run();
  EXPECT_EQ(bitti, 1);
  EXPECT_GE(bittigi, bas + 60ms);
  EXPECT_FALSE(saat.kurulu());
}

TEST_F(SaatDeneyi, EndMovedEarlierIsNotWaitedPast) {
  const auto bas = Clock::now();
  saat.kur(bas + 30s, eylem());   // a header clock
  saat.kur(bas + 20ms, eylem());  // the short wait after the last reply
  ioc.run();
  EXPECT_EQ(bitti, 1);
  EXPECT_GE(bittigi, bas + 20ms);
  EXPECT_LT(bittigi, bas + 30s);
}

TEST_F(SaatDeneyi, StoppedOrClosedNeverRuns) {
  saat.kur(Clock::now() + 10ms, eylem());
  saat.durdur();  // the header came in
  ioc.run();
  EXPECT_EQ(bitti, 0);

  ioc.restart();
  const auto bas = Clock::now();
  saat.kur(bas + 30s, eylem());
  saat.kapat();  // the connection closed: the wait ends now
  ioc.run();
  EXPECT_EQ(bitti, 0);
  EXPECT_LT(Clock::now(), bas + 30s);
}

TEST_F(SaatDeneyi, SetAgainAfterItRanRunsAgain) {
  saat.kur(Clock::now() + 5ms, eylem());
  ioc.run();
  ioc.restart();
  saat.kur(Clock::now() + 5ms, eylem());
  ioc.run();
  EXPECT_EQ(bitti, 2);
}

}  // namespace
}  // namespace http
