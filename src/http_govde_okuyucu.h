// The reading of one request body, or of the unread rest of one that is
// dropped, beside the parser's own count. It does no I/O: the session reads
// from the socket where the reader says and hands it what came; the reader
// feeds the parser, checks the framing as it comes and says what the body
// needs next. Internal to the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http_ayristirici.h"

namespace http {

class GovdeOkuyucu {
 public:
  /// What the body needs next.
  enum class Adim {
    tamam,     // the body ended as framed
    kesik,     // what is kept and dropped is full; the rest is not read
    okunacak,  // more bytes from the socket (okumaYeri, then okundu)
    kotu,      // the framing is broken, or outgrew the header limit
  };

  GovdeOkuyucu() = default;
  /// A body whose first `tutulacak` bytes go into `govde` and up to
  /// `atilacak` more are dropped; its framing (size lines, trailer) may
  /// take up to `cerceveSiniri` bytes.
  GovdeOkuyucu(IstekAyristirici& ayristirici, std::string& govde, std::size_t tutulacak,
               std::size_t atilacak, std::size_t cerceveSiniri);

  /// The parser takes what `tampon` holds until the body ends or needs a read.
  Adim ilerle(boost::beast::flat_buffer& tampon);
  /// Where the next read goes: a body of announced length that keeps bytes
  /// is read into the body's own room while it has some, so the parser
  /// counts those bytes where they lie instead of copying them; everything
  /// else (chunked framing, the dropped part) goes into `tampon`.
  boost::asio::mutable_buffer okumaYeri(boost::beast::flat_buffer& tampon);
  /// `n` bytes came where okumaYeri said; false for bytes the framing refuses.
  bool okundu(boost::beast::flat_buffer& tampon, std::size_t n);

 private:
  bool tampondanAl(boost::beast::flat_buffer& tampon);

  IstekAyristirici* ayristirici_ = nullptr;
  std::string* govde_ = nullptr;
  std::size_t cerceveSiniri_ = 0;
  bool yerindeOlabilir_ = false;  // announced length with bytes to keep: chosen once per body
  bool yerinde_ = false;          // the pending read goes into the body's room
  bool dahaGerek_ = false;        // the buffer ends inside chunk framing
  std::uint64_t tuketilen_ = 0;   // bytes the parser took after the header
};

}  // namespace http
