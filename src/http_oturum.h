// One connection of the HTTP front, and the registry of a server's
// connections. A session walks paired asynchronous steps, as Beast's
// example servers do:
//
//   bostaBekle → basligiOku → basligiAldi → basliktaIsle →
//   (govdeOku → govdeAdimi … → govdeGeldi) → isleyiciyiCalistir →
//   cevabiYaz → yazildi → bostaBekle | sonaErdir
//
// No step waits for the client on a thread: the header, the body and the
// unread rest of a body are read by the event loop, and a pool thread runs
// a handler only once the request is whole and framed correctly. Internal
// to the front: handlers never see this header.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>

#include "http_sunucu.h"
#include "isci_havuzu.h"

namespace http {

class Oturum;

/// A server's open connections: closing the server cuts them, a shortage of
/// descriptors closes the idle ones that waited longest, and a close waits
/// for the handlers already running to send their replies.
class OturumKaydi {
 public:
  /// False once the server is closing: the connection is to end at once.
  bool ekle(Oturum* o);
  void cikar(Oturum* o);
  /// The connection waits for the first byte of a request (fresh or kept alive).
  void bostaOldu(Oturum* o);
  void bostaBitti(Oturum* o);
  /// False once the server is closing: the handler must not start.
  bool isleyiciBasliyor(Oturum* o);
  /// The handler's reply is out, or its connection ended.
  void isleyiciBitti(Oturum* o);
  /// Cuts up to `n` idle connections, those that waited longest first, none
  /// idle only a moment or with a request arrived; how many.
  std::size_t bostalariKes(std::size_t n);
  std::size_t sayi() const;
  bool kapaniyor() const;
  /// Cuts every connection that is not in a handler; waits up to `sure` for
  /// those that are to send their replies (not when called from inside a
  /// handler), then cuts the rest.
  void kapat(std::chrono::milliseconds sure);

 private:
  void bostaEkle(Oturum* o);   // with kilit_ held
  void bostaCikar(Oturum* o);  // with kilit_ held

  mutable std::mutex kilit_;
  std::condition_variable isleyiciYok_;
  std::unordered_set<Oturum*> hepsi_;
  // The idle connections, oldest first, linked through the sessions: a
  // connection going idle and back for every request allocates nothing.
  Oturum* ilkBosta_ = nullptr;
  Oturum* sonBosta_ = nullptr;
  std::size_t isleniyor_ = 0;
  std::atomic<bool> kapaniyor_{false};  // written under kilit_
};

/// What a session uses of its server; all of it outlives the session.
struct OturumOrtami {
  const Yonlendirici* yonlendirici;
  const SunucuAyarlari* ayarlar;
  IsciHavuzu* havuz;
  OturumKaydi* kayit;
};

/// A request body as the session reads it: kept in a string up to its
/// room, then dropped up to a second allowance; past both the parser stops
/// (need_buffer) and the body counts as cut. A body of announced length is
/// read from the socket straight into the string's room past the bytes kept
/// (`dolu`); the parser is then handed those bytes in place, and they are
/// counted, not copied.
struct SinirliGovde {
  struct value_type {
    std::string* hedef = nullptr;  // its size may run past `dolu`: room for a read
    std::size_t dolu = 0;          // body bytes kept in hedef
    std::size_t yer = 0;           // bytes still kept
    std::size_t atilacak = 0;      // bytes still dropped after those
    std::uint64_t alinan = 0;      // body bytes taken, kept or dropped
  };

  class reader {
   public:
    template <bool istekMi, class Alanlar>
    reader(boost::beast::http::header<istekMi, Alanlar>&, value_type& govde) : g_(govde) {}
    void init(const boost::optional<std::uint64_t>&, boost::system::error_code& ec) { ec = {}; }
    template <class Tamponlar>
    std::size_t put(const Tamponlar& tamponlar, boost::system::error_code& ec);
    void finish(boost::system::error_code& ec) { ec = {}; }

   private:
    value_type& g_;
  };
};

class Oturum : public std::enable_shared_from_this<Oturum> {
 public:
  Oturum(OturumOrtami ortam, boost::asio::ip::tcp::socket soket);
  ~Oturum();
  Oturum(const Oturum&) = delete;
  Oturum& operator=(const Oturum&) = delete;

  /// Starts serving: the first header's clock runs from now.
  void basla();
  /// From any thread: ends the connection at once; its pending steps fail
  /// and close it. Called by the registry under its lock.
  void kes();

 private:
  friend class OturumKaydi;
  enum class GovdeSonu { tamam, kesik };

  void saatiKur();
  void saatiBekle();
  void bostaBekle(bool ilk);
  void basligiOku();
  void basligiAldi(boost::system::error_code ec);
  void basliktaIsle();
  void govdeOku(std::size_t tutulacak, std::size_t atilacak, void (Oturum::*sonra)(GovdeSonu));
  void govdeAdimi();
  bool yerindeAlindi(boost::system::error_code ec, std::size_t n);
  void govdeGeldi(GovdeSonu s);
  void kalanAtildi(GovdeSonu s);
  void isleyiciyiCalistir();
  void isleyiciyiKos(bool yerinde);
  void isleyicidenSonra();
  void cevabiYaz(bool surdur);
  void yazildi(bool surdur, bool satirIci);
  void sonrakiIstek();
  void hataylaBitir(unsigned durum, std::string_view metin);
  void sonaErdir();
  void at();
  void kapat();
  void isleyiciKaydiniBitir();

  OturumOrtami o_;
  boost::asio::ip::tcp::socket soket_;
  boost::asio::steady_timer saat_;
  const boost::asio::ip::tcp::socket::native_handle_type yerel_;
  std::chrono::steady_clock::time_point baslikSonu_;  // when the header now due must be in
  bool baslikBekleniyor_ = false;  // a header is due: its clock runs
  bool saatBekliyor_ = false;      // a wait for the header clock is pending on saat_
  boost::beast::flat_buffer tampon_;
  std::optional<boost::beast::http::request_parser<SinirliGovde>> ayristirici_;
  Istek istek_;
  Cevap cevap_;
  const Rota* rota_ = nullptr;
  std::string yazilacak_;  // the bytes being written
  std::string govde_;      // the body being read
  /// The reading of one body beside the parser's own count; a new body
  /// starts it afresh with one assignment.
  struct GovdeOkumasi {
    std::uint64_t tuketilen = 0;  // bytes the parser took after the header
    bool dahaGerek = false;       // the buffer ends inside chunk framing
    void (Oturum::*sonra)(GovdeSonu) = nullptr;  // where the body goes once read
  };
  GovdeOkumasi okuma_;
  bool okumaBitti_ = false;  // the client sent its last byte
  bool surdurulebilir_ = false;  // the request allows another after it
  bool kalanVar_ = false;        // an unread body is to be dropped after the reply
  bool kayittaIsleniyor_ = false;
  bool isleyiciHatasi_ = false;  // the handler threw: a 500 instead of its reply
  std::mutex kesKilidi_;
  bool kapali_ = false;  // under kesKilidi_
  // The registry's, under its lock.
  Oturum* oncekiBosta_ = nullptr;
  Oturum* sonrakiBosta_ = nullptr;
  std::chrono::steady_clock::time_point bostaSaati_;
  bool bosta_ = false;
  bool isleniyor_ = false;
};

template <class Tamponlar>
std::size_t SinirliGovde::reader::put(const Tamponlar& tamponlar, boost::system::error_code& ec) {
  std::size_t alinan = 0;
  ec = {};
  for (auto t : boost::beast::buffers_range_ref(tamponlar)) {
    const char* p = static_cast<const char*>(t.data());
    const std::size_t n = t.size();
    const std::size_t k = n < g_.yer ? n : g_.yer;
    if (k > 0) {
      std::string& s = *g_.hedef;
      if (p != s.data() + g_.dolu) {  // not read in place
        if (s.size() < g_.dolu + k) s.resize(g_.dolu + k);
        std::memcpy(s.data() + g_.dolu, p, k);
      }
      g_.dolu += k;
    }
    g_.yer -= k;
    const std::size_t a = n - k < g_.atilacak ? n - k : g_.atilacak;
    g_.atilacak -= a;
    alinan += k + a;
    if (k + a < n) {
      ec = boost::beast::http::error::need_buffer;
      break;
    }
  }
  g_.alinan += alinan;
  return alinan;
}

}  // namespace http
