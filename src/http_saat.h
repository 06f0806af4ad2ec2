// A connection's clock: one end, and what happens when it passes. The
// session uses it for the header due (the connection closes if the header
// is late) and for the short wait before a connection it ended is closed.
#pragma once

#include <chrono>
#include <utility>

#include <boost/asio/steady_timer.hpp>

namespace http {

class Saat {
 public:
  using Zaman = std::chrono::steady_clock::time_point;

  explicit Saat(const boost::asio::any_io_executor& ex) : zamanlayici_(ex) {}

  /// From now on the clock ends at `son`, and then `bitince` runs (on the
  /// timer's executor), unless durdur() or another kur() comes first. The
  /// timer is not set again for every request: one wait runs at a time, and
  /// when it ends it looks at the clock's present end, so a busy connection
  /// whose ends only move later sets it once per period.
  template <class Bitince>
  void kur(Zaman son, Bitince bitince) {
    const bool dahaErken = bekliyor_ && son < zamanlayici_.expiry();
    son_ = son;
    kurulu_ = true;
    if (dahaErken)
      zamanlayici_.cancel();  // the wait ends now and starts again towards the new end
    else if (!bekliyor_)
      bekle(std::move(bitince));
  }

  /// No end: a wait still pending ends without effect.
  void durdur() { kurulu_ = false; }
  /// No end, and a pending wait is cancelled (it releases what it holds).
  void kapat() {
    kurulu_ = false;
    zamanlayici_.cancel();
  }
  bool kurulu() const { return kurulu_; }

 private:
  template <class Bitince>
  void bekle(Bitince bitince) {
    bekliyor_ = true;
    zamanlayici_.expires_at(son_);
    zamanlayici_.async_wait(
        [this, bitince = std::move(bitince)](boost::system::error_code) mutable {
          bekliyor_ = false;
          if (!kurulu_) return;
          if (std::chrono::steady_clock::now() < son_) return bekle(std::move(bitince));
          kurulu_ = false;
          bitince();
        });
  }

  boost::asio::steady_timer zamanlayici_;
  Zaman son_{};
  bool kurulu_ = false;    // an end is set
  bool bekliyor_ = false;  // a wait is pending on zamanlayici_
};

}  // namespace http
