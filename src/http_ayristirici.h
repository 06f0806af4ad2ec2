// The request parser of the HTTP front: Beast's own parser, whose request
// line and fields go straight into the connection's Istek, written over the
// last request's texts, and whose body goes into a bounded string. Beast's
// request_parser would first build a message of its own, a node allocated
// for every field, that the session then copied out field by field: an
// allocation and a second copy of every field. Internal to the front.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/beast/http/basic_parser.hpp>

#include "http_mesaj.h"

namespace http {

/// A request body as the session reads it: kept in a string up to its
/// room, then dropped up to a second allowance; past both the parser stops
/// (need_buffer) and the body counts as cut. A body of announced length is
/// read from the socket straight into the string's room past the bytes kept
/// (`dolu`); the parser is then handed those bytes in place, and they are
/// counted, not copied.
struct GovdeYeri {
  std::string* hedef = nullptr;  // its size may run past `dolu`: room for a read
  std::size_t dolu = 0;          // body bytes kept in hedef
  std::size_t yer = 0;           // bytes still kept
  std::size_t atilacak = 0;      // bytes still dropped after those
  std::uint64_t alinan = 0;      // body bytes taken, kept or dropped

  /// Takes what fits of `parca`; fewer bytes than given means the body is
  /// full, and `ec` says so (need_buffer).
  std::size_t al(std::string_view parca, boost::system::error_code& ec);
};

class IstekAyristirici : public boost::beast::http::basic_parser<true> {
 public:
  /// The request line and fields go into `istek`; its body is not touched.
  explicit IstekAyristirici(Istek& istek) : istek_(istek) {}

  /// The request line's version: 10 or 11.
  unsigned surum() const { return surum_; }
  bool head() const { return head_; }
  /// The target was a path (or an absolute URL), and it decoded into
  /// istek.yol and istek.sorgu.
  bool hedefGecerli() const { return hedefGecerli_; }
  /// Whether these fields came at all: most requests carry none of them, and
  /// then the fields need no search for them.
  bool aktarimVar() const { return aktarimVar_; }
  bool uzunlukVar() const { return uzunlukVar_; }
  bool beklemeVar() const { return beklemeVar_; }
  bool baglantiVar() const { return baglantiVar_; }

  /// Where the body goes; set before the body is read.
  GovdeYeri& govde() { return govde_; }
  const GovdeYeri& govde() const { return govde_; }

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;
  using field = boost::beast::http::field;
  using verb = boost::beast::http::verb;

  void on_request_impl(verb yontem, string_view yontemMetni, string_view hedef, int surum,
                       error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code& ec) override { ec = {}; }
  void on_field_impl(field ad, string_view adMetni, string_view deger, error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code& ec) override {
    ec = {};
  }
  std::size_t on_body_impl(string_view parca, error_code& ec) override {
    return govde_.al(parca, ec);
  }
  void on_chunk_header_impl(std::uint64_t, string_view, error_code& ec) override { ec = {}; }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view parca, error_code& ec) override {
    return govde_.al(parca, ec);
  }
  void on_finish_impl(error_code& ec) override { ec = {}; }

  Istek& istek_;
  std::size_t alanSayisi_ = 0;
  unsigned surum_ = 11;
  bool head_ = false;
  bool hedefGecerli_ = false;
  bool aktarimVar_ = false;
  bool uzunlukVar_ = false;
  bool beklemeVar_ = false;
  bool baglantiVar_ = false;
  GovdeYeri govde_;
};

}  // namespace http
