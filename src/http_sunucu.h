// The agent's HTTP front: an exclusive loopback listener whose connections
// are served by sessions (http_oturum) that read every byte asynchronously,
// with handlers run by an elastic pool of threads (isci_havuzu), so that a
// handler that blocks (a spooler call can take seconds) holds up nobody else
// and a client that stalls holds up no thread. One of those threads is always
// out of the handlers, running the event loop: what needs no spooler is
// answered even while every handler hangs.
//
// Handlers see only Istek and Cevap (http_mesaj.h) through the router
// (http_yol.h); Boost stays inside the front's .cpp files.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http_mesaj.h"
#include "http_oturum_ayarlari.h"
#include "http_yol.h"
#include "zamanlayici.h"

namespace http {

/// Server limits, each with the reason it exists; a connection's own come
/// first.
struct SunucuAyarlari : OturumAyarlari {
  /// Threads that may sit in handlers at once; bounds memory when a spooler
  /// hangs. Requests beyond it wait for a thread in arrival order, holding
  /// none (their connection and body only).
  std::size_t enFazlaIsci = 128;
  /// Descriptors kept free of connections for the rest of the process (log,
  /// spooler, update client): nearer the limit, the idle connections that
  /// waited longest are closed so that a new client is always served.
  std::size_t tanimlayiciPayi = 64;
  /// What a handler already running gets to finish and send its reply when
  /// the server is closed: a label that reached the spooler is answered
  /// rather than cut, which the web application would retry (a double print).
  std::chrono::milliseconds kapanisSuresi = std::chrono::seconds(5);
};

class Sunucu {
 public:
  explicit Sunucu(Yonlendirici yonlendirici, SunucuAyarlari ayarlar = {});
  ~Sunucu();
  Sunucu(const Sunucu&) = delete;
  Sunucu& operator=(const Sunucu&) = delete;

  /// Binds and listens on ip:port so that no other socket can share the
  /// address. False on failure, with the system's message text in `hata`.
  bool bagla(const std::string& ip, unsigned short port, std::string* hata);

  /// The port bound by bagla() (the one the system chose when 0 was asked); 0 before.
  unsigned short port() const;

  /// Serves on the calling thread until kapat() (true) or a failure that
  /// ends serving for good (false, with its message text in `hata`).
  bool calistir(std::string* hata);

  /// Safe from any thread: closes the listener and every connection that is
  /// idle or not yet in its handler at once; a handler already running gets
  /// up to kapanisSuresi to send its reply. Returns when every connection is
  /// closed, and calistir() returns too.
  void kapat();

  /// Timers on this server's event loop, for as long as it serves: their
  /// work runs on its threads like a handler. Closing the server drops the
  /// timers still waiting.
  Zamanlayici& zamanlayici();

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace http
