#include "http_oturum.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include "log.h"
#include "metin.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

/// After a reply that ends the connection, what the client still sends is
/// read and dropped this long before closing: closing with unread data
/// makes the system reset the connection, and the reset can destroy the
/// reply before the client reads it.
constexpr auto kapanisBeklemesi = std::chrono::milliseconds(500);
/// A body remainder up to this size, beyond what the handler keeps or of a
/// request answered without its body, is read and dropped so that the
/// connection can be kept; a larger one closes it.
constexpr std::size_t atilacakKalan = 64 * 1024;
/// What an idle connection reads of its next request before the header
/// clock starts; the parser takes the rest.
constexpr std::size_t bostaOkuma = 1024;
/// A read buffer larger than this is given back between requests; a
/// header's buffer stays, so that a kept-alive connection allocates nothing.
constexpr std::size_t buyukTampon = 16 * 1024;

bool httpHatasi(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category();
}

enum class Aktarim { yok, parcali, kotu, desteklenmez };

/// The values of every field of this name, in order; names compare without case.
template <class F>
void alanlariGez(const Istek& istek, std::string_view ad, F&& f) {
  for (const auto& [a, deger] : istek.basliklar)
    if (harfDuyarsizEsit(a, ad)) f(std::string_view(deger));
}

/// The request's transfer codings as RFC 9112 reads them: only a single
/// "chunked" frames a body the agent can read. Not chunked last (or chunked
/// twice): the body's length cannot be known (400). A coding before chunked:
/// one the agent does not implement (501).
Aktarim aktarimKodlamasi(const Istek& istek) {
  std::vector<std::string_view> kodlamalar;
  bool var = false;
  alanlariGez(istek, "Transfer-Encoding", [&](std::string_view d) {
    var = true;
    while (!d.empty()) {
      const std::size_t virgul = d.find(',');
      const std::string_view oge = ascii::kirp(d.substr(0, virgul));
      d = virgul == std::string_view::npos ? std::string_view() : d.substr(virgul + 1);
      if (!oge.empty()) kodlamalar.push_back(oge);
    }
  });
  if (!var) return Aktarim::yok;
  if (kodlamalar.empty() || !harfDuyarsizEsit(kodlamalar.back(), "chunked")) return Aktarim::kotu;
  for (std::size_t i = 0; i + 1 < kodlamalar.size(); ++i)
    if (harfDuyarsizEsit(kodlamalar[i], "chunked")) return Aktarim::kotu;
  return kodlamalar.size() == 1 ? Aktarim::parcali : Aktarim::desteklenmez;
}

/// One Content-Length of digits only. The parser takes a list of equal
/// values and repeated equal fields too; the agent's clients send neither,
/// and a front that reads a length another reader would not is how
/// requests get smuggled.
bool uzunlukTek(const Istek& istek) {
  int sayi = 0;
  bool tamam = true;
  alanlariGez(istek, "Content-Length", [&](std::string_view d) {
    tamam = tamam && ++sayi == 1 && !d.empty() &&
            std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
  return tamam;
}

/// Whether the client lets the connection stay open, by the first
/// Connection field: HTTP/1.1 unless it says "close", HTTP/1.0 only when it
/// says "keep-alive".
bool surdurur(const Istek& istek, unsigned surum, bool baglantiVar) {
  const std::string* baglanti = baglantiVar ? istek.baslik("Connection") : nullptr;
  if (surum < 11) return baglanti && bhttp::token_list{*baglanti}.exists("keep-alive");
  return !baglanti || !bhttp::token_list{*baglanti}.exists("close");
}

}  // namespace

Oturum::Oturum(OturumOrtami ortam, tcp::socket soket)
    : o_(ortam),
      soket_(std::move(soket)),
      kayitli_(soket_.native_handle()),
      saat_(soket_.get_executor()) {}

Oturum::~Oturum() { o_.kayit->cikar(&kayitli_); }

void Oturum::basla() {
  // A reply is written at once when the socket takes it whole; everything
  // else goes through the event loop.
  error_code ec;
  soket_.non_blocking(true, ec);
  // The ends, for a check that asks who is calling; a socket of another
  // kind (a local pair) leaves them unknown.
  const auto yerel = soket_.local_endpoint(ec);
  const auto uzak = ec ? tcp::endpoint() : soket_.remote_endpoint(ec);
  if (!ec && yerel.address().is_v4() && uzak.address().is_v4()) {
    baglanti_.yerelAdres = yerel.address().to_v4().to_uint();
    baglanti_.yerelPort = yerel.port();
    baglanti_.uzakAdres = uzak.address().to_v4().to_uint();
    baglanti_.uzakPort = uzak.port();
  }
  istek_.baglanti = &baglanti_;
  if (!o_.kayit->ekle(&kayitli_)) return kapat();
  saatiKur();  // the first header's clock runs from the accept
  bostaBekle(true);
}

/// Starts the clock of the header now due: a header late closes the connection.
void Oturum::saatiKur() {
  saat_.kur(std::chrono::steady_clock::now() + o_.ayarlar->baslikSuresi,
            [self = shared_from_this()] { self->kapat(); });
}

/// Waits for a request's first byte. An idle kept-alive connection has no
/// clock; its next request's clock starts with that byte. The byte is read,
/// not waited for: a report that the socket is readable can be stale (seen
/// with a thousand connections accepted at once), and a clock started on one
/// would close an idle connection 10 s later.
void Oturum::bostaBekle(bool ilk) {
  if (tampon_.size() > 0) {  // pipelined: the next request has begun
    if (!ilk) saatiKur();
    return basligiOku();
  }
  o_.kayit->bostaOldu(&kayitli_);
  soket_.async_read_some(tampon_.prepare(bostaOkuma),
                         [self = shared_from_this(), ilk](error_code ec, std::size_t n) {
                           self->o_.kayit->bostaBitti(&self->kayitli_);
                           if (ec) return self->kapat();
                           self->tampon_.commit(n);
                           if (!ilk) self->saatiKur();
                           self->basligiOku();
                         });
}

void Oturum::basligiOku() {
  ayristirici_.emplace(istek_);
  ayristirici_->header_limit(
      static_cast<std::uint32_t>(std::min<std::size_t>(o_.ayarlar->baslikSiniri, UINT32_MAX)));
  // The route sets its own limit, and a longer body is cut, not refused.
  ayristirici_->body_limit(boost::none);
  if (tampon_.size() > 0) {
    // Mostly the whole header is here already (read with the first byte, or
    // pipelined): it is taken at once, not through another turn of the loop.
    error_code ec;
    tampon_.consume(ayristirici_->put(tampon_.data(), ec));  // the start line may be taken alone
    if (ec != bhttp::error::need_more) return basligiAldi(ec);
  }
  bhttp::async_read_header(
      soket_, tampon_, *ayristirici_,
      [self = shared_from_this()](error_code ec, std::size_t) { self->basligiAldi(ec); });
}

void Oturum::basligiAldi(error_code ec) {
  saat_.durdur();
  if (ec == bhttp::error::header_limit) return hataylaBitir(431);
  if (ec && httpHatasi(ec) && ec != bhttp::error::end_of_stream &&
      ec != bhttp::error::partial_message)
    return hataylaBitir(400);
  if (ec) return kapat();
  basliktaIsle();
}

/// The header is in: the front's own checks, the request as handlers see it,
/// the router's header step, then the body. Nothing of the body has been
/// read; a request refused here never has it read.
void Oturum::basliktaIsle() {
  const auto& p = *ayristirici_;
  const Aktarim aktarim = p.aktarimVar() ? aktarimKodlamasi(istek_) : Aktarim::yok;
  if (aktarim == Aktarim::kotu) return hataylaBitir(400);
  if (aktarim == Aktarim::desteklenmez) return hataylaBitir(501);
  if ((p.uzunlukVar() && !uzunlukTek(istek_)) || !istegiKur(aktarim == Aktarim::parcali))
    return hataylaBitir(400);
  if (o_.kayit->kapaniyor()) return kapat();
  // Not marked busy: the checks on a header return at once, and a thread
  // leaving busy work counts as a handler that finished, which would keep
  // the pool from growing while handlers hang.
  if (!yakala("isleyici hatasi",
              [&] { durum_.rota = o_.yonlendirici->basliktaIsle(cevap_, istek_); }))
    return hataylaBitir(500);
  govdeyiSec();
}

/// The request as handlers see it, its texts written by the parser, with a
/// fresh reply; false for a target that is not a path.
bool Oturum::istegiKur(bool parcali) {
  const auto& p = *ayristirici_;
  if (!p.hedefGecerli()) return false;
  // HTTP/1.0 has no chunked framing to keep a connection by (RFC 9112 §6.1).
  const bool surer = surdurur(istek_, p.surum(), p.baglantiVar()) && !(parcali && p.surum() < 11);
  durum_ = IstekDurumu{nullptr, surer ? Sonra::surer : Sonra::kapanir, Evre::govde, false};
  cevap_.sifirla();
  cevap_.basliklar.reserve(8);  // the agent's replies set five or six
  return true;
}

/// What is read of the body: up to the route's limit for a route that takes
/// one; else nothing before the reply, and a small announced rest dropped
/// after it, so that the connection can be kept.
void Oturum::govdeyiSec() {
  auto& p = *ayristirici_;
  if (p.is_done()) return cevapla();
  const bool devamBekliyor = p.beklemeVar();
  const auto duyurulan = p.content_length_remaining();
  const Rota* rota = durum_.rota;
  if (!rota || rota->govdeSiniri == 0) {
    // A client waiting for "100 Continue" never sent the rest, and a
    // chunked or large one is not read.
    const bool atilir = !devamBekliyor && duyurulan && *duyurulan <= atilacakKalan;
    durum_.sonra = atilir && durum_.sonra == Sonra::surer ? Sonra::kalanAtilir : Sonra::kapanir;
    return cevapla();
  }
  // A body of announced length beyond what is kept and dropped is not read past the kept part.
  const std::size_t atilacak =
      duyurulan && *duyurulan > rota->govdeSiniri + atilacakKalan ? 0 : atilacakKalan;
  if (devamBekliyor && p.surum() >= 11 && beast::iequals(*istek_.baslik("Expect"), "100-continue"))
    return devamYaz(atilacak);
  govdeyeBasla(rota->govdeSiniri, atilacak);
}

/// "100 Continue" to a client that waits for it, then the body.
void Oturum::devamYaz(std::size_t atilacak) {
  static constexpr std::string_view devam = "HTTP/1.1 100 Continue\r\n\r\n";
  asio::async_write(soket_, asio::buffer(devam.data(), devam.size()),
                    [self = shared_from_this(), atilacak](error_code e, std::size_t) {
                      if (e) return self->kapat();
                      self->govdeyeBasla(self->durum_.rota->govdeSiniri, atilacak);
                    });
}

/// Reads a body (the request's, or its dropped rest, as durum_.evre says):
/// the first `tutulacak` bytes into govde_, up to `atilacak` more dropped.
/// The buffer never holds more than the header limit and one read.
void Oturum::govdeyeBasla(std::size_t tutulacak, std::size_t atilacak) {
  okuyucu_ = GovdeOkuyucu(*ayristirici_, govde_, tutulacak, atilacak, o_.ayarlar->baslikSiniri);
  govdeAdimi();
}

/// The body's steps: the parser takes what is here, then one read. They
/// follow each other in this loop while the socket has data, and resume
/// from the event loop when a read has to wait; the stack stays flat however
/// many there are.
void Oturum::govdeAdimi() {
  for (;;) {
    const GovdeOkuyucu::Adim adim = okuyucu_.ilerle(tampon_);
    switch (adim) {
      case GovdeOkuyucu::Adim::tamam:
      case GovdeOkuyucu::Adim::kesik:
        return govdeBitti(adim);
      case GovdeOkuyucu::Adim::kotu:
        return hataylaBitir(400);
      case GovdeOkuyucu::Adim::okunacak:
        break;
    }
    // A body cut by the end of the connection never framed correctly.
    if (okumaBitti_) return hataylaBitir(400);
    if (!govdeOku()) return;
  }
}

/// One read where the reader asks. What the socket holds already is taken
/// now (true: the next step may follow at once); else the read waits on the
/// event loop and the steps resume from there. Taking at once finishes a
/// body before the loop turns to another connection's, so fewer bodies
/// stand half-read in memory together, and costs no turn of the loop.
bool Oturum::govdeOku() {
  const asio::mutable_buffer yer = okuyucu_.okumaYeri(tampon_);
  error_code ec;
  const std::size_t n = soket_.read_some(yer, ec);
  if (ec != asio::error::would_block && ec != asio::error::try_again) return govdeOkundu(ec, n);
  soket_.async_read_some(yer, [self = shared_from_this()](error_code ec, std::size_t n) {
    if (self->govdeOkundu(ec, n)) self->govdeAdimi();
  });
  return false;
}

/// After a body read: bytes the framing refuses answer 400, the client's
/// end of sending is noted, any other failure closes the connection. False
/// once the connection is answered or closed.
bool Oturum::govdeOkundu(error_code ec, std::size_t n) {
  if (!okuyucu_.okundu(tampon_, n)) {
    hataylaBitir(400);
    return false;
  }
  if (ec == asio::error::eof) {
    okumaBitti_ = true;
  } else if (ec) {
    kapat();
    return false;
  }
  return true;
}

void Oturum::govdeBitti(GovdeOkuyucu::Adim son) {
  const bool tamam = son == GovdeOkuyucu::Adim::tamam;
  if (durum_.evre == Evre::kalan) return tamam ? sonrakiIstek(true) : sonaErdir();
  // A body cut at the route's limit goes to the handler; its rest is not
  // read, so the connection ends after the reply.
  if (!tamam) durum_.sonra = Sonra::kapanir;
  istek_.govde = std::move(govde_);
  isleyiciyiCalistir();
}

/// The request is answered: by its route's handler, or with the reply the
/// router's header step set.
void Oturum::cevapla() { durum_.rota ? isleyiciyiCalistir() : cevabiYaz(); }

/// The request is whole. Its handler may block (a spooler call), so it runs
/// only where the pool lets it: at once on this thread while another stays
/// free for the event loop, else later on a pool thread, in arrival order,
/// with the connection waiting and holding no thread.
void Oturum::isleyiciyiCalistir() {
  const Rota* rota = durum_.rota;
  if (!rota || !rota->isleyici) {
    isleyiciyiKos(true);
    return isleyicidenSonra();
  }
  if (o_.havuz->mesgulCalistir(
          [self = shared_from_this()](bool yerinde) { self->isleyiciyiKos(yerinde); }))
    isleyicidenSonra();
}

/// Runs the handler, in place or on a pool thread outside the connection's
/// strand; nothing else of the connection runs meanwhile. From a pool thread
/// the rest goes back to the strand.
void Oturum::isleyiciyiKos(bool yerinde) {
  const Rota* rota = durum_.rota;
  // Closing, the server starts no handler: the connection was cut while
  // its request waited.
  if (o_.kayit->isleyiciBasliyor(&kayitli_) && rota && rota->isleyici)
    durum_.isleyiciHatasi = !yakala("isleyici hatasi", [&] { rota->isleyici(cevap_, istek_); });
  // A large body is not kept while the connection waits. (Assigning an
  // empty string would keep its memory: only a swap gives it back.)
  std::string().swap(istek_.govde);
  if (!yerinde)
    asio::post(soket_.get_executor(), [self = shared_from_this()] { self->isleyicidenSonra(); });
}

void Oturum::isleyicidenSonra() {
  if (!kayitli_.isleyicide()) return kapat();
  if (durum_.isleyiciHatasi) return hataylaBitir(500);
  cevabiYaz();
}

void Oturum::cevabiYaz() {
  // A server being closed keeps no connection.
  if (kayitli_.isleyicide() && o_.kayit->kapaniyor()) durum_.sonra = Sonra::kapanir;
  yazilacak_.clear();
  const Cerceve cerceve{ayristirici_->surum(), ayristirici_->head(),
                        durum_.sonra != Sonra::kapanir};
  if (!yakala("cevap yazilamadi", [&] { cevapBaytlari(cevap_, cerceve, yazilacak_); }))
    return hataylaBitir(500);
  // Mostly the socket takes the whole reply at once; only the rest, if any,
  // goes through the event loop.
  error_code ec;
  const std::size_t yazilan = soket_.write_some(asio::buffer(yazilacak_), ec);
  if (!ec && yazilan == yazilacak_.size()) return yazildi(true);
  if (ec && ec != asio::error::would_block) return kapat();
  asio::async_write(soket_, asio::buffer(yazilacak_) + yazilan,
                    [self = shared_from_this()](error_code e, std::size_t) {
                      if (e) return self->kapat();
                      self->yazildi(false);
                    });
}

/// The reply is out: the dropped rest of the body, if any, then the next request.
void Oturum::yazildi(bool satirIci) {
  isleyiciKaydiniBitir();
  switch (durum_.sonra) {
    case Sonra::kapanir:
      return sonaErdir();
    case Sonra::kalanAtilir:
      durum_.evre = Evre::kalan;
      return govdeyeBasla(0, atilacakKalan);
    case Sonra::surer:
      return sonrakiIstek(satirIci);
  }
}

/// A pipelined request is not served from inside the call that wrote the
/// reply (`satirIci`): a client could stack one call per request it sent at once.
void Oturum::sonrakiIstek(bool satirIci) {
  if (satirIci && tampon_.size() > 0)
    return asio::post(soket_.get_executor(),
                      [self = shared_from_this()] { self->sonrakiIstek(false); });
  // The buffer grows only for a body dropped or sent in chunks: it is not
  // kept for the connection's next request.
  if (tampon_.size() == 0 && tampon_.capacity() > buyukTampon) tampon_.shrink_to_fit();
  bostaBekle(false);
}

/// A reply of the front's own, with its status's reason phrase; the
/// connection ends after it.
void Oturum::hataylaBitir(unsigned durum) {
  yazilacak_ = hataBaytlari(durum);
  asio::async_write(soket_, asio::buffer(yazilacak_),
                    [self = shared_from_this()](error_code ec, std::size_t) {
                      self->isleyiciKaydiniBitir();
                      if (ec) return self->kapat();
                      self->sonaErdir();
                    });
}

/// Ends the connection after its last reply: our side stops sending, and
/// what the client still sends is dropped until it closes or a short wait ends.
void Oturum::sonaErdir() {
  error_code ec;
  soket_.shutdown(tcp::socket::shutdown_send, ec);
  saat_.kur(std::chrono::steady_clock::now() + kapanisBeklemesi,
            [self = shared_from_this()] { self->kapat(); });
  tampon_.consume(tampon_.size());
  at();
}

void Oturum::at() {
  soket_.async_read_some(tampon_.prepare(4096),
                         [self = shared_from_this()](error_code ec, std::size_t) {
                           if (ec) return self->kapat();
                           self->tampon_.consume(self->tampon_.size());
                           self->at();
                         });
}

void Oturum::isleyiciKaydiniBitir() {
  if (kayitli_.isleyicide()) o_.kayit->isleyiciBitti(&kayitli_);
}

/// Runs `f`; what it throws is logged as `ne` and gives false.
template <class F>
bool Oturum::yakala(std::string_view ne, F&& f) {
  try {
    f();
    return true;
  } catch (const std::exception& e) {
    if (o_.ayarlar->gunluk) o_.ayarlar->gunluk(std::string(ne) + ": " + logKacisi(e.what()));
    return false;
  }
}

void Oturum::kapat() {
  if (!kayitli_.kapanisiIsaretle()) return;
  isleyiciKaydiniBitir();
  saat_.kapat();
  error_code ec;
  soket_.shutdown(tcp::socket::shutdown_both, ec);
  soket_.close(ec);
}

}  // namespace http
