// The HTTP and HTTPS client of the update: plain GET requests whose one time
// limit covers the whole exchange, redirects followed by us (the tenth
// redirect reply fails the request, and so does a redirect to any address
// that is not https), a proxy only from the environment,
// gzip offered and decoded before the caller sees a byte, and server
// certificates checked by the system. guncelle_istemci_posix.cpp (libcurl) and
// guncelle_istemci_win32.cpp (WinHTTP) make one exchange each; the rules above
// live in guncelle_istemci.cpp, once for both.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

namespace guncelle_istemci {

/// What the caller does with the final reply while it arrives.
struct Alici {
  /// The final reply's header has arrived with this status code; false: read
  /// none of its body. Unset: read it.
  std::function<bool(int durum)> baslik;
  /// The next piece of the decoded body; false: stop reading after it.
  std::function<bool(const char* veri, std::size_t uzunluk)> govde;
};

/// How a request ended.
struct Sonuc {
  /// False: no final reply arrived (no connection, name resolution,
  /// certificate, time limit, too many redirects); `hata` says why.
  bool ulasti = false;
  int durum = 0;
  /// After a reply arrived: why its body could not be read to the end (read
  /// error, time limit, damaged gzip). Empty when the body ended, also when
  /// the caller stopped reading it.
  std::string hata;
};

/// A client: nothing but its time limit lasts between requests.
class Istemci {
 public:
  explicit Istemci(std::chrono::milliseconds sinir) : sinir_(sinir) {}
  /// The time limit of later requests, over each whole exchange.
  void sinirKoy(std::chrono::milliseconds sinir) { sinir_ = sinir; }
  /// Where the proxy variables are read from (tests); unset: the process's environment.
  void ortamKoy(std::function<std::string(const char* ad)> ortam) { ortam_ = std::move(ortam); }
  /// GET `adres`; the reply is released before this returns.
  Sonuc al(const std::string& adres, const Alici& alici) const;

 private:
  std::chrono::milliseconds sinir_;
  std::function<std::string(const char* ad)> ortam_;
};

/// Redirect replies in one chain at which a request fails.
inline constexpr int yonlendirmeSiniri = 10;

/// The proxy for `adres`, from HTTPS_PROXY or HTTP_PROXY as the scheme asks
/// (the upper-case name first, then the lower-case one), unless NO_PROXY
/// (or no_proxy) names the host; empty: connect directly. `ortam` reads one
/// environment variable.
std::string vekilSec(const std::string& adres,
                     const std::function<std::string(const char* ad)>& ortam);

/// The User-Agent of every request: "TavrinelZebraAjani/<version> (<system>)",
/// so that the update server's access log tells which versions run where.
std::string kullaniciAjani();

/// The address a Location value leads to from `taban`.
std::string adresCoz(const std::string& taban, const std::string& konum);

namespace detay {

/// One exchange's receiver: the header (status and Location) of each final
/// reply, and the decoded body.
struct TekAlici {
  std::function<bool(int durum, const std::string& konum)> baslik;
  std::function<bool(const char* veri, std::size_t uzunluk)> govde;
};

/// One GET of `adres` that follows no redirect, through `vekil` (empty: none),
/// with "Accept-Encoding: gzip" and kullaniciAjani() as its User-Agent, ended
/// by `sonAn` at the latest. Replies of the 1xx kind are skipped. Each
/// platform implements it.
Sonuc tekIstek(const std::string& adres, const std::string& vekil,
               std::chrono::steady_clock::time_point sonAn, const TekAlici& alici);

}  // namespace detay

}  // namespace guncelle_istemci
