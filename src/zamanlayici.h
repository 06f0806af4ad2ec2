// Timers that run a piece of work once at a given instant, each known by a
// number its owner chose. The agent's own (http::Sunucu::zamanlayici) waits
// on the server's event loop, one asio timer per entry and no polling, and
// runs the work as a handler runs: work may call the spooler and block.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

class Zamanlayici {
 public:
  using Saat = std::chrono::steady_clock;

  virtual ~Zamanlayici() = default;
  /// Runs `is` once at `an` (soon, when that has passed) unless iptal(kimlik)
  /// comes first. A `kimlik` set again replaces the timer it had.
  virtual void kur(std::uint64_t kimlik, Saat::time_point an, std::function<void()> is) = 0;
  /// The timer of `kimlik` will not run; nothing when it ran or was never set.
  virtual void iptal(std::uint64_t kimlik) = 0;
};
