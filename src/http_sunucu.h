// The agent's HTTP front: an exclusive loopback listener, a router with exact
// paths for every method, and connections served concurrently so that a
// handler that blocks (a spooler call can take seconds) holds up nobody else.
//
// Handlers see only Istek and Cevap below; Boost.Beast stays inside
// http_sunucu.cpp.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

/// One request as a handler sees it.
struct Istek {
  std::string yontem;  ///< method text exactly as sent ("GET", "OPTIONS", ...)
  std::string yol;     ///< percent-decoded path, as it was routed
  std::string sorgu;   ///< raw query, without '?'
  std::vector<std::pair<std::string, std::string>> basliklar;  ///< in arrival order
  /// Reads up to `sinir` bytes of the body, blocking; a read error ends the
  /// reading and what arrived until then is returned. Unset: no body.
  std::function<std::string(std::size_t sinir)> govdeOkuyucu;

  /// First value of a header, names compared without regard to case; null when absent.
  const std::string* baslik(std::string_view ad) const;
  /// The body up to `sinir` bytes (see govdeOkuyucu).
  std::string govdeOku(std::size_t sinir) const;
};

/// The reply a handler fills; the server sends it when the handler returns.
struct Cevap {
  unsigned durum = 200;
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::string govde;

  /// Sets a header to exactly this one value, replacing any earlier value.
  void baslikKoy(std::string_view ad, std::string_view deger);
  /// Value of a header set on this reply; null when not set.
  const std::string* baslik(std::string_view ad) const;
};

using Isleyici = std::function<void(Cevap&, const Istek&)>;

/// Exact-path routes for every method. Paths not in clean form are
/// redirected (301) to their clean form with the query kept; a path outside
/// the table gets a plain-text 404.
class Yonlendirici {
 public:
  void ekle(std::string yol, Isleyici isleyici);
  /// A check that runs before routing; returns true when it answered the request itself.
  void onKontrolKoy(std::function<bool(Cevap&, const Istek&)> kontrol);
  /// Routes one request whose `yol` is already decoded.
  void isle(Cevap& c, const Istek& i) const;

 private:
  std::vector<std::pair<std::string, Isleyici>> yollar_;
  std::function<bool(Cevap&, const Istek&)> onKontrol_;
};

/// Compares two ASCII texts without regard to letter case, as HTTP compares
/// header names and tokens.
bool harfDuyarsizEsit(std::string_view a, std::string_view b);

/// Path cleaning as HTTP routers do it: a rooted path, doubled slashes, "."
/// and ".." elements removed, a trailing slash kept.
std::string yoluTemizle(std::string_view yol);

/// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> yuzdeCoz(std::string_view s);

/// Server limits, each with the reason it exists.
struct SunucuAyarlari {
  /// A new connection must complete its first request header within this
  /// time; on a kept-alive connection the clock starts with the next
  /// request's first byte. Idle connections and slow bodies are never timed out.
  std::chrono::milliseconds baslikSuresi = std::chrono::seconds(10);
  /// Upper bound on request headers: nothing the agent serves needs more.
  std::size_t baslikSiniri = 64 * 1024;
  /// Threads that may sit in handlers at once; bounds memory when a spooler
  /// hangs. Connections beyond it wait for a thread.
  std::size_t enFazlaIsci = 128;
};

/// Serves one connection on the calling thread as a Sunucu with this router
/// and these limits would: the client sends `girdi`, then closes its sending
/// side and reads until the server closes. Returns every byte the server
/// sent. No listener and no port: for fuzzing and tests.
std::string tekBaglantiyiIsle(const Yonlendirici& yonlendirici, std::string_view girdi,
                              SunucuAyarlari ayarlar = {});

class Sunucu {
 public:
  explicit Sunucu(Yonlendirici yonlendirici, SunucuAyarlari ayarlar = {});
  ~Sunucu();
  Sunucu(const Sunucu&) = delete;
  Sunucu& operator=(const Sunucu&) = delete;

  /// Binds and listens on ip:port so that no other socket can share the
  /// address. On failure returns the system's message text.
  std::optional<std::string> bagla(const std::string& ip, unsigned short port);

  /// The port bound by bagla() (the one the system chose when 0 was asked); 0 before.
  unsigned short port() const;

  /// Serves on the calling thread until kapat() (returns nothing) or a
  /// failure that ends serving for good (returns its message text).
  std::optional<std::string> calistir();

  /// Safe from any thread: closes the listener and every open connection at
  /// once and makes calistir() return.
  void kapat();

 private:
  struct Ic;
  std::unique_ptr<Ic> ic_;
};

}  // namespace http
