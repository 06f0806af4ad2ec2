// What one connection of the HTTP front reads of its server's settings.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string_view>

namespace http {

struct OturumAyarlari {
  /// A new connection must complete its first request header within this
  /// time; on a kept-alive connection the clock starts with the next
  /// request's first byte. Idle connections and slow bodies are never timed out.
  std::chrono::milliseconds baslikSuresi = std::chrono::seconds(10);
  /// Upper bound on request headers: nothing the agent serves needs more.
  /// The framing of a chunked body (size lines, extensions, trailer) gets
  /// the same bound, for it carries no more than a header does.
  std::size_t baslikSiniri = 64 * 1024;
  /// Where the front reports what went wrong outside a request's reply (a
  /// handler that threw, a thread that could not start); one line each.
  std::function<void(std::string_view)> gunluk;
};

}  // namespace http
