// The messages of the HTTP front as handlers see them (Istek, Cevap) and the
// pure function that turns a reply into the bytes sent for it. No sockets
// and no Boost here: a handler and its tests need only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http {

/// The connection a request came on, as the front knows it. One per
/// connection, living as long as it; a connection's requests are handled one
/// after another, so what a check keeps in `kontrolNotu` needs no lock.
struct Baglanti {
  /// The IPv4 ends, addresses and ports in host byte order; 0 when unknown
  /// (not a TCP connection over IPv4).
  std::uint32_t yerelAdres = 0, uzakAdres = 0;
  std::uint16_t yerelPort = 0, uzakPort = 0;
  /// Kept by the router's checks for the connection's later requests; 0
  /// until one writes it.
  mutable int kontrolNotu = 0;
};

/// One request as a handler sees it.
struct Istek {
  std::string yontem;  ///< method text exactly as sent ("GET", "OPTIONS", ...)
  std::string yol;     ///< percent-decoded path, as it was routed
  std::string sorgu;   ///< raw query, without '?'
  std::vector<std::pair<std::string, std::string>> basliklar;  ///< in arrival order
  /// The body, read whole (or cut at the route's limit) and its framing
  /// checked before the handler runs.
  std::string govde;
  /// The connection it came on; null where there is none (a request made
  /// by hand).
  const Baglanti* baglanti = nullptr;

  /// First value of a header, names compared without regard to case; null when absent.
  const std::string* baslik(std::string_view ad) const;
  /// The body up to `sinir` bytes, where it stands (not copied).
  std::string_view govdeOku(std::size_t sinir) const;
};

/// The reply a handler fills; the server sends it when the handler returns.
struct Cevap {
  Cevap() = default;
  Cevap(unsigned d, std::vector<std::pair<std::string, std::string>> b, std::string g)
      : durum(d), basliklar(std::move(b)), govde(std::move(g)) {}

  unsigned durum = 200;
  std::vector<std::pair<std::string, std::string>> basliklar;
  std::string govde;

  /// Sets a header to exactly this one value, replacing any earlier value.
  void baslikKoy(std::string_view ad, std::string_view deger);
  /// Value of a header set on this reply; null when not set.
  const std::string* baslik(std::string_view ad) const;
  /// Makes this a fresh reply (200, no header, no body) for the next request
  /// of a connection; the texts of its headers are kept for baslikKoy to
  /// write over, for the agent's replies mostly set the same ones.
  void sifirla();

 private:
  std::vector<std::pair<std::string, std::string>> yedek_;  // the last reply's fields, by sifirla
  std::size_t yedekSirasi_ = 0;                             // the next of them baslikKoy takes
};

/// Compares two ASCII texts without regard to letter case, as HTTP compares
/// header names and tokens.
bool harfDuyarsizEsit(std::string_view a, std::string_view b);

/// How a reply is to be framed on its connection.
struct Cerceve {
  unsigned surum = 11;  ///< the request's version: 10 or 11
  bool head = false;    ///< a HEAD request: the GET reply's header without its body
  bool surdur = true;   ///< the connection stays open for another request
};

/// Appends the bytes of reply `c` to `hedef`: the status line (an out-of-range
/// status becomes 500), the handler's fields (values trimmed; its
/// Content-Length, Transfer-Encoding and Connection dropped, for framing is
/// the server's), Connection where the version needs it, then Content-Length
/// except on 1xx, 204 and 304 replies, and the body unless the request was
/// HEAD or the status has none. Throws std::length_error for a field longer
/// than 65533 bytes.
void cevapBaytlari(const Cevap& c, Cerceve cerceve, std::string& hedef);

/// A reply of the server's own (a malformed request, a limit passed): plain
/// text, HTTP/1.1, and the connection's end.
std::string hataBaytlari(unsigned durum, std::string_view metin);
/// The same, its text the status and its reason phrase ("400 Bad Request").
std::string hataBaytlari(unsigned durum);

}  // namespace http
