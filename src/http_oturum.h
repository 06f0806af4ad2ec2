// One connection of the HTTP front. A session walks paired asynchronous steps, as Beast's
// example servers do:
//
//   bostaBekle → basligiOku → basligiAldi → basliktaIsle → govdeyiSec →
//   (govdeyeBasla → govdeAdimi ⇄ govdeOku … → govdeBitti | cevapla) →
//   isleyiciyiCalistir → isleyiciyiKos → isleyicidenSonra → cevabiYaz → yazildi →
//   (govdeyeBasla … govdeBitti, for a rest dropped) → sonrakiIstek → bostaBekle | sonaErdir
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
#include "http_govde_okuyucu.h"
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
  /// After the reply: the connection ends, the next request follows, or
  /// the unread rest of the body is dropped and then the next follows.
  enum class Sonra { kapanir, surer, kalanAtilir };
  /// What the body being read is: the request's own, for its handler, or
  /// the rest of it that the reply left unread, dropped.
  enum class Evre { govde, kalan };
  /// One request's state, set afresh with one assignment when its header is in.
  struct IstekDurumu {
    const Rota* rota = nullptr;
    Sonra sonra = Sonra::kapanir;
    Evre evre = Evre::govde;
    bool isleyiciHatasi = false;  // the handler threw: a 500 instead of its reply
  };

  void saatiKur();
  void bostaBekle(bool ilk);
  void basligiOku();
  void basligiAldi(boost::system::error_code ec);
  void basliktaIsle();
  bool istegiKur(bool parcali);
  void govdeyiSec();
  void devamYaz(std::size_t atilacak);
  void govdeyeBasla(std::size_t tutulacak, std::size_t atilacak);
  void govdeAdimi();
  bool govdeOku();
  bool govdeOkundu(boost::system::error_code ec, std::size_t n);
  void govdeBitti(GovdeOkuyucu::Adim son);
  void cevapla();
  void isleyiciyiCalistir();
  void isleyiciyiKos(bool yerinde);
  void isleyicidenSonra();
  void cevabiYaz();
  void yazildi(bool satirIci);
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
  IstekDurumu durum_;
  GovdeOkuyucu okuyucu_;
  std::string yazilacak_;    // the bytes being written
  std::string govde_;        // the body being read
  bool okumaBitti_ = false;  // the client sent its last byte
};

}  // namespace http
