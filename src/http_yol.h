// Paths and the router: a request target split into path and query, the
// path decoded and cleaned, and an exact-path route table whose handlers
// answer in two steps (a check on the header, then the work on the body).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http_mesaj.h"

namespace http {

using Isleyici = std::function<void(Cevap&, const Istek&)>;
/// A check on the request header; true when it answered the request itself.
using OnKontrol = std::function<bool(Cevap&, const Istek&)>;

/// What a path serves. The front runs `onKontrol` as soon as the header is
/// in; when it answers, the body is never read. Otherwise the body is read
/// whole, up to `govdeSiniri` bytes (0: not read), and `isleyici` runs on it.
/// The checks (the router's and the route's) must return at once: only the
/// handler may block, on a thread the pool counts as busy.
struct Rota {
  OnKontrol onKontrol;
  std::size_t govdeSiniri = 0;
  Isleyici isleyici;
};

/// Exact-path routes for every method. Paths not in clean form are
/// redirected (301) to their clean form with the query kept; a path outside
/// the table gets a plain-text 404.
class Yonlendirici {
 public:
  /// A route that needs no body.
  void ekle(std::string yol, Isleyici isleyici);
  void ekle(std::string yol, Rota rota);
  /// A route for every path that starts with `onEk` (which ends in "/");
  /// the handler reads the rest of the path itself.
  void agacEkle(std::string onEk, Rota rota);
  /// A check that runs before routing; returns true when it answered the request itself.
  void onKontrolKoy(OnKontrol kontrol);
  /// The header step: the router's check, the redirect, the 404 and the
  /// route's own check. Returns the route whose handler is still to run,
  /// or null when `c` is the reply. `i.yol` is already decoded.
  const Rota* basliktaIsle(Cevap& c, const Istek& i) const;
  /// Both steps on a request whose body is already in `i`.
  void isle(Cevap& c, const Istek& i) const;

 private:
  struct Yol {
    std::string yol;
    bool agac;  // every path under `yol`, not `yol` alone
    Rota rota;
  };
  std::vector<Yol> yollar_;
  OnKontrol onKontrol_;
};

/// Splits a request target into its raw path and raw query. The absolute
/// form ("http://host/p?q") is accepted as HTTP/1.1 requires; anything else
/// that does not start with "/" names no path.
std::optional<std::pair<std::string_view, std::string_view>> hedefiBol(std::string_view hedef);

/// Path cleaning as HTTP routers do it: a rooted path, doubled slashes, "."
/// and ".." elements removed, a trailing slash kept.
std::string yoluTemizle(std::string_view yol);

/// True when yoluTemizle would give the path back as it is; a quick look,
/// for nearly every path a client sends is clean.
bool yolTemiz(std::string_view yol);

/// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> yuzdeCoz(std::string_view s);
/// The same into `cikti`, written over; false when an escape is malformed.
bool yuzdeCoz(std::string_view s, std::string& cikti);

}  // namespace http
