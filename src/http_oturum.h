// One connection of the HTTP front. A session walks paired asynchronous steps, as Beast's
// example servers do:
//
//   bostaBekle → basligiOku → basligiAldi → basliktaIsle → govdeyiSec →
//   (govdeOku → govdeAdimi … → govdeGeldi) → cevapla → isleyiciyiCalistir →
//   cevabiYaz → yazildi → sonrakiIstek → bostaBekle | sonaErdir
//
// No step waits for the client on a thread: the header, the body and the
// unread rest of a body are read by the event loop, and a pool thread runs
// a handler only once the request is whole and framed correctly. Internal
// to the front: handlers never see this header.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include "http_ayristirici.h"
#include "http_kayit.h"
#include "http_mesaj.h"
#include "http_oturum_ayarlari.h"
#include "http_saat.h"
#include "http_yol.h"
#include "isci_havuzu.h"

namespace http {

/// What a session uses of its server; all of it outlives the session.
struct OturumOrtami {
  const Yonlendirici* yonlendirici;
  const OturumAyarlari* ayarlar;
  IsciHavuzu* havuz;
  OturumKaydi* kayit;
};

class Oturum : public std::enable_shared_from_this<Oturum> {
 public:
  Oturum(OturumOrtami ortam, boost::asio::ip::tcp::socket soket);
  ~Oturum();
  Oturum(const Oturum&) = delete;
  Oturum& operator=(const Oturum&) = delete;

  /// Starts serving: the first header's clock runs from now.
  void basla();

 private:
  enum class GovdeSonu { tamam, kesik };

  void saatiKur();
  void bostaBekle(bool ilk);
  void basligiOku();
  void basligiAldi(boost::system::error_code ec);
  void basliktaIsle();
  bool istegiKur(bool parcali);
  void govdeyiSec();
  void devamYaz(std::size_t atilacak);
  void govdeOku(std::size_t tutulacak, std::size_t atilacak, void (Oturum::*sonra)(GovdeSonu));
  void govdeAdimi();
  bool tampondanAl();
  bool yerindeOku(std::uint64_t kalan);
  bool tamponaOku();
  template <class Aldi>
  bool oku(boost::asio::mutable_buffer yer, Aldi aldi);
  bool okumaSonu(boost::system::error_code ec);
  void govdeGeldi(GovdeSonu s);
  void cevapla();
  void isleyiciyiCalistir();
  void isleyiciyiKos(bool yerinde);
  void isleyicidenSonra();
  void cevabiYaz(bool surdur);
  void yazildi(bool surdur, bool satirIci);
  void kalanAtildi(GovdeSonu s);
  void sonrakiIstek(bool satirIci);
  void hataylaBitir(unsigned durum);
  void sonaErdir();
  void at();
  void isleyiciKaydiniBitir();
  template <class F>
  bool yakala(std::string_view ne, F&& f);
  void kapat();

  OturumOrtami o_;
  boost::asio::ip::tcp::socket soket_;
  KayitliBaglanti kayitli_;  // this connection in the server's registry
  // Runs while a header is due, and for the short wait after the last reply.
  Saat saat_;
  boost::beast::flat_buffer tampon_;
  Baglanti baglanti_;  // the connection's ends, which every request points at
  std::optional<IstekAyristirici> ayristirici_;  // writes the request line and fields into istek_
  Istek istek_;
  Cevap cevap_;
  const Rota* rota_ = nullptr;
  std::string yazilacak_;  // the bytes being written
  std::string govde_;      // the body being read
  /// The reading of one body beside the parser's own count; a new body
  /// starts it afresh with one assignment.
  struct GovdeOkumasi {
    std::uint64_t tuketilen = 0;                 // bytes the parser took after the header
    bool dahaGerek = false;                      // the buffer ends inside chunk framing
    void (Oturum::*sonra)(GovdeSonu) = nullptr;  // where the body goes once read
  };
  GovdeOkumasi okuma_;
  bool okumaBitti_ = false;      // the client sent its last byte
  bool surdurulebilir_ = false;  // the request allows another after it
  bool kalanVar_ = false;        // an unread body is to be dropped after the reply
  bool isleyiciHatasi_ = false;  // the handler threw: a 500 instead of its reply
};

}  // namespace http
