#include "http_oturum.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/read.hpp>

#include "log.h"
#include "soket.h"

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
/// A connection idle for less than this is not closed for want of
/// descriptors: one accepted a moment ago has its first request in flight.
constexpr auto enAzBosta = std::chrono::milliseconds(250);
/// One body read asks the socket for at most this much.
constexpr std::size_t govdeParcasi = 64 * 1024;
/// A read buffer larger than this is given back between requests; a
/// header's buffer stays, so that a kept-alive connection allocates nothing.
constexpr std::size_t buyukTampon = 16 * 1024;

bool httpHatasi(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category();
}

enum class Aktarim { yok, parcali, kotu, desteklenmez };

/// The request's transfer codings as RFC 9112 reads them: only a single
/// "chunked" frames a body the agent can read. Not chunked last (or chunked
/// twice): the body's length cannot be known (400). A coding before chunked:
/// one the agent does not implement (501).
Aktarim aktarimKodlamasi(const bhttp::request_parser<SinirliGovde>::value_type& istek) {
  std::vector<std::string_view> kodlamalar;
  bool var = false;
  for (const auto& alan : istek) {
    if (alan.name() != bhttp::field::transfer_encoding) continue;
    var = true;
    std::string_view d = alan.value();
    while (!d.empty()) {
      const std::size_t virgul = d.find(',');
      std::string_view oge = d.substr(0, virgul);
      d = virgul == std::string_view::npos ? std::string_view() : d.substr(virgul + 1);
      while (!oge.empty() && (oge.front() == ' ' || oge.front() == '\t')) oge.remove_prefix(1);
      while (!oge.empty() && (oge.back() == ' ' || oge.back() == '\t')) oge.remove_suffix(1);
      if (!oge.empty()) kodlamalar.push_back(oge);
    }
  }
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
bool uzunlukTek(const bhttp::request_parser<SinirliGovde>::value_type& istek) {
  int sayi = 0;
  for (const auto& alan : istek) {
    if (alan.name() != bhttp::field::content_length) continue;
    if (++sayi > 1) return false;
    const std::string_view d = alan.value();
    if (d.empty() || !std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return false;
  }
  return true;
}

}  // namespace

// ---- Registry -----------------------------------------------------------------------

bool OturumKaydi::ekle(Oturum* o) {
  std::lock_guard k(kilit_);
  if (kapaniyor_) return false;
  hepsi_.insert(o);
  return true;
}

void OturumKaydi::bostaEkle(Oturum* o) {
  o->oncekiBosta_ = sonBosta_;
  o->sonrakiBosta_ = nullptr;
  (sonBosta_ ? sonBosta_->sonrakiBosta_ : ilkBosta_) = o;
  sonBosta_ = o;
  o->bosta_ = true;
}

void OturumKaydi::bostaCikar(Oturum* o) {
  (o->oncekiBosta_ ? o->oncekiBosta_->sonrakiBosta_ : ilkBosta_) = o->sonrakiBosta_;
  (o->sonrakiBosta_ ? o->sonrakiBosta_->oncekiBosta_ : sonBosta_) = o->oncekiBosta_;
  o->oncekiBosta_ = o->sonrakiBosta_ = nullptr;
  o->bosta_ = false;
}

void OturumKaydi::cikar(Oturum* o) {
  std::lock_guard k(kilit_);
  hepsi_.erase(o);
  if (o->bosta_) bostaCikar(o);
  if (o->isleniyor_) {
    o->isleniyor_ = false;
    if (--isleniyor_ == 0) isleyiciYok_.notify_all();
  }
}

void OturumKaydi::bostaOldu(Oturum* o) {
  std::lock_guard k(kilit_);
  if (o->bosta_) return;
  bostaEkle(o);
  o->bostaSaati_ = std::chrono::steady_clock::now();
}

void OturumKaydi::bostaBitti(Oturum* o) {
  std::lock_guard k(kilit_);
  if (o->bosta_) bostaCikar(o);
}

bool OturumKaydi::isleyiciBasliyor(Oturum* o) {
  std::lock_guard k(kilit_);
  if (kapaniyor_) return false;
  if (!o->isleniyor_) {
    o->isleniyor_ = true;
    ++isleniyor_;
  }
  return true;
}

void OturumKaydi::isleyiciBitti(Oturum* o) {
  std::lock_guard k(kilit_);
  if (!o->isleniyor_) return;
  o->isleniyor_ = false;
  if (--isleniyor_ == 0) isleyiciYok_.notify_all();
}

std::size_t OturumKaydi::bostalariKes(std::size_t n) {
  std::lock_guard k(kilit_);
  std::size_t kesilen = 0;
  const auto simdi = std::chrono::steady_clock::now();
  for (Oturum* o = ilkBosta_; kesilen < n && o;) {
    if (simdi - o->bostaSaati_ < enAzBosta) break;  // the rest are younger still
    Oturum* sonraki = o->sonrakiBosta_;
    // A request that has arrived but is not read yet: not idle.
    if (soket::okunmayiBekleyen(o->yerel_) > 0) {
      o = sonraki;
      continue;
    }
    bostaCikar(o);
    o->kes();
    o = sonraki;
    ++kesilen;
  }
  return kesilen;
}

std::size_t OturumKaydi::sayi() const {
  std::lock_guard k(kilit_);
  return hepsi_.size();
}

bool OturumKaydi::kapaniyor() const { return kapaniyor_; }

void OturumKaydi::kapat(std::chrono::milliseconds sure) {
  std::unique_lock k(kilit_);
  kapaniyor_ = true;
  for (Oturum* o : hepsi_)
    if (!o->isleniyor_) o->kes();
  // A handler that closes the server would wait for itself.
  if (!IsciHavuzu::mesgulIcinde()) isleyiciYok_.wait_for(k, sure, [&] { return isleniyor_ == 0; });
  for (Oturum* o : hepsi_) o->kes();
}

// ---- Session ------------------------------------------------------------------------

Oturum::Oturum(OturumOrtami ortam, tcp::socket soket)
    : o_(ortam), soket_(std::move(soket)), saat_(soket_.get_executor()), yerel_(soket_.native_handle()) {}

Oturum::~Oturum() { o_.kayit->cikar(this); }

void Oturum::basla() {
  // A reply is written at once when the socket takes it whole; everything
  // else goes through the event loop.
  error_code ec;
  soket_.non_blocking(true, ec);
  if (!o_.kayit->ekle(this)) return kapat();
  saatiKur();  // the first header's clock runs from the accept
  bostaBekle(true);
}

void Oturum::kes() {
  std::lock_guard k(kesKilidi_);
  if (!kapali_) soket::baglantiyiKes(yerel_);
}

/// Starts the clock of the header now due. The timer is not set again for
/// every request: one wait runs at a time, and when it ends it looks at the
/// clock's present end, so a busy connection sets it once in 10 s.
void Oturum::saatiKur() {
  baslikSonu_ = std::chrono::steady_clock::now() + o_.ayarlar->baslikSuresi;
  baslikBekleniyor_ = true;
  if (!saatBekliyor_) saatiBekle();
}

void Oturum::saatiBekle() {
  saatBekliyor_ = true;
  saat_.expires_at(baslikSonu_);
  saat_.async_wait([self = shared_from_this()](error_code ec) {
    self->saatBekliyor_ = false;
    if (ec || !self->baslikBekleniyor_) return;  // cut, closing, or no header due
    if (std::chrono::steady_clock::now() >= self->baslikSonu_) return self->kapat();
    self->saatiBekle();  // a later request's clock
  });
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
  o_.kayit->bostaOldu(this);
  soket_.async_read_some(tampon_.prepare(bostaOkuma), [self = shared_from_this(), ilk](error_code ec, std::size_t n) {
    self->o_.kayit->bostaBitti(self.get());
    if (ec) return self->kapat();
    self->tampon_.commit(n);
    if (!ilk) self->saatiKur();
    self->basligiOku();
  });
}

void Oturum::basligiOku() {
  ayristirici_.emplace();
  ayristirici_->header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(o_.ayarlar->baslikSiniri, UINT32_MAX)));
  ayristirici_->body_limit(boost::none);  // the route sets its own, and a longer body is cut, not refused
  if (tampon_.size() > 0) {
    // Mostly the whole header is here already (read with the first byte, or
    // pipelined): it is taken at once, not through another turn of the loop.
    error_code ec;
    tampon_.consume(ayristirici_->put(tampon_.data(), ec));  // the start line may be taken alone
    if (ec != bhttp::error::need_more) return basligiAldi(ec);
  }
  bhttp::async_read_header(soket_, tampon_, *ayristirici_, [self = shared_from_this()](error_code ec, std::size_t) {
    self->basligiAldi(ec);
  });
}

void Oturum::basligiAldi(error_code ec) {
  baslikBekleniyor_ = false;
  if (ec == bhttp::error::header_limit) return hataylaBitir(431, "431 Request Header Fields Too Large");
  if (ec && httpHatasi(ec) && ec != bhttp::error::end_of_stream && ec != bhttp::error::partial_message)
    return hataylaBitir(400, "400 Bad Request");
  if (ec) return kapat();
  basliktaIsle();
}

/// The header is in: the front's own checks, then the router's header step.
/// Nothing of the body has been read; a request refused here never has it read.
void Oturum::basliktaIsle() {
  const auto& istek = ayristirici_->get();
  const Aktarim aktarim = aktarimKodlamasi(istek);
  if (aktarim == Aktarim::kotu) return hataylaBitir(400, "400 Bad Request");
  if (aktarim == Aktarim::desteklenmez) return hataylaBitir(501, "501 Not Implemented");
  if (!uzunlukTek(istek)) return hataylaBitir(400, "400 Bad Request");
  auto parcalar = hedefiBol(istek.target());
  std::optional<std::string> yol;
  if (parcalar) yol = yuzdeCoz(parcalar->first);
  if (!yol) return hataylaBitir(400, "400 Bad Request");

  istek_ = Istek{};
  istek_.yontem = std::string(istek.method_string());
  istek_.yol = std::move(*yol);
  istek_.sorgu = std::string(parcalar->second);
  istek_.basliklar.reserve(static_cast<std::size_t>(std::distance(istek.begin(), istek.end())));
  for (const auto& alan : istek) istek_.basliklar.emplace_back(std::string(alan.name_string()), std::string(alan.value()));
  // HTTP/1.0 has no chunked framing to keep a connection by (RFC 9112 §6.1).
  surdurulebilir_ = istek.keep_alive() && !(aktarim == Aktarim::parcali && istek.version() < 11);
  kalanVar_ = false;
  cevap_ = Cevap{};
  cevap_.basliklar.reserve(8);  // the agent's replies set five or six
  rota_ = nullptr;

  if (o_.kayit->kapaniyor()) return kapat();
  // Not marked busy: the checks on a header return at once, and a thread
  // leaving busy work counts as a handler that finished, which would keep
  // the pool from growing while handlers hang.
  try {
    rota_ = o_.yonlendirici->basliktaIsle(cevap_, istek_);
  } catch (const std::exception& e) {
    if (o_.ayarlar->gunluk) o_.ayarlar->gunluk("isleyici hatasi: " + logKacisi(e.what()));
    return hataylaBitir(500, "500 Internal Server Error");
  }

  auto& p = *ayristirici_;
  if (p.is_done()) return rota_ ? isleyiciyiCalistir() : cevabiYaz(surdurulebilir_);
  const bool devamBekliyor = istek.count(bhttp::field::expect) > 0;
  if (!rota_ || rota_->govdeSiniri == 0) {
    // Answered without the body. A small announced rest is dropped after
    // the reply so that the connection can be kept; a client waiting for
    // "100 Continue" never sent it, and a chunked or large one is not read.
    const auto kalan = p.content_length_remaining();
    kalanVar_ = !devamBekliyor && kalan && *kalan <= atilacakKalan;
    if (!kalanVar_) surdurulebilir_ = false;
    if (!rota_) return cevabiYaz(surdurulebilir_);
    return isleyiciyiCalistir();
  }
  // A body of announced length beyond what is kept and dropped is not read past the kept part.
  const auto duyurulan = p.content_length_remaining();
  const std::size_t atilacak =
      duyurulan && *duyurulan > rota_->govdeSiniri + atilacakKalan ? 0 : atilacakKalan;
  if (devamBekliyor && istek.version() >= 11 && beast::iequals(istek[bhttp::field::expect], "100-continue")) {
    static constexpr std::string_view devam = "HTTP/1.1 100 Continue\r\n\r\n";
    return asio::async_write(soket_, asio::buffer(devam.data(), devam.size()),
                             [self = shared_from_this(), atilacak](error_code e, std::size_t) {
                               if (e) return self->kapat();
                               self->govdeOku(self->rota_->govdeSiniri, atilacak, &Oturum::govdeGeldi);
                             });
  }
  govdeOku(rota_->govdeSiniri, atilacak, &Oturum::govdeGeldi);
}

/// Reads the body: the first `tutulacak` bytes into govde_, up to `atilacak`
/// more dropped. The framing is checked as it comes and its bytes are counted
/// against the header limit; the buffer never holds more than that and one read.
void Oturum::govdeOku(std::size_t tutulacak, std::size_t atilacak, void (Oturum::*sonra)(GovdeSonu)) {
  govde_.clear();
  if (tutulacak > 0) {
    const auto duyurulan = ayristirici_->content_length_remaining();
    // Reserved up to what is announced: a client that announces much and
    // sends little makes the agent hold only what it sent.
    govde_.reserve(duyurulan ? static_cast<std::size_t>(std::min<std::uint64_t>(tutulacak, *duyurulan)) : 0);
  }
  ayristirici_->get().body() = SinirliGovde::value_type{&govde_, 0, tutulacak, atilacak, 0};
  okuma_ = GovdeOkumasi{0, false, sonra};
  govdeAdimi();
}

void Oturum::govdeAdimi() {
  auto& p = *ayristirici_;
  const std::size_t cerceveSiniri = o_.ayarlar->baslikSiniri;
  for (;;) {
    auto& g = p.get().body();
    if (p.is_done() || (g.yer == 0 && g.atilacak == 0)) {
      govde_.resize(g.dolu);  // the room of a read past the body's end
      return (this->*okuma_.sonra)(p.is_done() ? GovdeSonu::tamam : GovdeSonu::kesik);
    }
    if (tampon_.size() > 0 && !okuma_.dahaGerek) {
      error_code ec;
      const std::size_t n = p.put(tampon_.data(), ec);
      tampon_.consume(n);
      okuma_.tuketilen += n;
      if (ec == bhttp::error::need_more || (!ec && n == 0)) {
        okuma_.dahaGerek = true;
        ec = {};
      }
      // Framing: what the parser took that was not body, and what waits in
      // the buffer for a size line or trailer to end.
      const std::uint64_t cerceve = okuma_.tuketilen - p.get().body().alinan;
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec || cerceve + (okuma_.dahaGerek ? tampon_.size() : 0) > cerceveSiniri) return hataylaBitir(400, "400 Bad Request");
      continue;
    }
    // A body cut by the end of the connection never framed correctly.
    if (okumaBitti_) return hataylaBitir(400, "400 Bad Request");
    const auto kalan = p.content_length_remaining();
    if (kalan && g.yer > 0 && tampon_.size() == 0) {
      // Read from the socket straight into the body's string, past what it
      // keeps. What the socket holds already is taken at once: a body is
      // finished before the loop turns to another connection's, and fewer
      // bodies stand half-read in memory together.
      const std::size_t n = std::min<std::uint64_t>({*kalan, g.yer, govdeParcasi});
      if (govde_.size() < g.dolu + n) govde_.resize(g.dolu + n);
      error_code ec;
      const std::size_t gelen = soket_.read_some(asio::buffer(govde_.data() + g.dolu, n), ec);
      if (ec == asio::error::would_block || ec == asio::error::try_again) {
        soket_.async_read_some(asio::buffer(govde_.data() + g.dolu, n),
                               [self = shared_from_this()](error_code ec, std::size_t n) {
                                 if (self->yerindeAlindi(ec, n)) self->govdeAdimi();
                               });
        return;
      }
      if (!yerindeAlindi(ec, gelen)) return;
      continue;
    }
    soket_.async_read_some(tampon_.prepare(govdeParcasi), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->tampon_.commit(n);
      self->okuma_.dahaGerek = false;
      if (ec == asio::error::eof) {
        self->okumaBitti_ = true;
      } else if (ec) {
        return self->kapat();
      }
      self->govdeAdimi();
    });
    return;
  }
}

/// `n` body bytes read into the body's string where they belong: the parser
/// counts them there. False when the connection is answered or closed.
bool Oturum::yerindeAlindi(error_code ec, std::size_t n) {
  if (n > 0) {
    auto& p = *ayristirici_;
    error_code e;
    const std::size_t alinan = p.put(asio::buffer(govde_.data() + p.get().body().dolu, n), e);
    okuma_.tuketilen += alinan;
    if ((e && e != bhttp::error::need_buffer) || alinan != n) {
      hataylaBitir(400, "400 Bad Request");
      return false;
    }
  }
  if (ec == asio::error::eof) {
    okumaBitti_ = true;
  } else if (ec) {
    kapat();
    return false;
  }
  return true;
}

void Oturum::govdeGeldi(GovdeSonu s) {
  // A body cut at the route's limit goes to the handler; its rest is not
  // read, so the connection ends after the reply.
  if (s == GovdeSonu::kesik) surdurulebilir_ = false;
  istek_.govde = std::move(govde_);
  isleyiciyiCalistir();
}

/// The request is whole. Its handler may block (a spooler call), so it runs
/// only where the pool lets it: at once on this thread while another stays
/// free for the event loop, else later on a pool thread, in arrival order,
/// with the connection waiting and holding no thread.
void Oturum::isleyiciyiCalistir() {
  if (!rota_ || !rota_->isleyici) {
    isleyiciyiKos(true);
    return isleyicidenSonra();
  }
  if (o_.havuz->mesgulCalistir([self = shared_from_this()](bool yerinde) { self->isleyiciyiKos(yerinde); }))
    isleyicidenSonra();
}

/// Runs the handler, in place or on a pool thread outside the connection's
/// strand; nothing else of the connection runs meanwhile. From a pool thread
/// the rest goes back to the strand.
void Oturum::isleyiciyiKos(bool yerinde) {
  isleyiciHatasi_ = false;
  // Closing, the server starts no handler: the connection was cut while
  // its request waited.
  if (o_.kayit->isleyiciBasliyor(this)) {
    kayittaIsleniyor_ = true;
    if (rota_ && rota_->isleyici) {
      try {
        rota_->isleyici(cevap_, istek_);
      } catch (const std::exception& e) {
        if (o_.ayarlar->gunluk) o_.ayarlar->gunluk("isleyici hatasi: " + logKacisi(e.what()));
        isleyiciHatasi_ = true;
      }
    }
  }
  // A large body is not kept while the connection waits. (Assigning an
  // empty string would keep its memory: only a swap gives it back.)
  std::string().swap(istek_.govde);
  if (!yerinde) asio::post(soket_.get_executor(), [self = shared_from_this()] { self->isleyicidenSonra(); });
}

void Oturum::isleyicidenSonra() {
  if (!kayittaIsleniyor_) return kapat();
  if (isleyiciHatasi_) return hataylaBitir(500, "500 Internal Server Error");
  cevabiYaz(surdurulebilir_);
}

void Oturum::cevabiYaz(bool surdur) {
  // A server being closed keeps no connection.
  if (kayittaIsleniyor_ && o_.kayit->kapaniyor()) surdur = false;
  const auto& istek = ayristirici_->get();
  yazilacak_.clear();
  try {
    cevapBaytlari(cevap_, Cerceve{istek.version(), istek.method() == bhttp::verb::head, surdur}, yazilacak_);
  } catch (const std::exception& e) {
    if (o_.ayarlar->gunluk) o_.ayarlar->gunluk("cevap yazilamadi: " + logKacisi(e.what()));
    return hataylaBitir(500, "500 Internal Server Error");
  }
  // Mostly the socket takes the whole reply at once; only the rest, if any,
  // goes through the event loop.
  error_code ec;
  const std::size_t yazilan = soket_.write_some(asio::buffer(yazilacak_), ec);
  if (!ec && yazilan == yazilacak_.size()) return yazildi(surdur, true);
  if (ec && ec != asio::error::would_block) return kapat();
  asio::async_write(soket_, asio::buffer(yazilacak_) + yazilan,
                    [self = shared_from_this(), surdur](error_code e, std::size_t) {
                      if (e) return self->kapat();
                      self->yazildi(surdur, false);
                    });
}

/// The reply is out. A pipelined request is not served from inside the call
/// that wrote the reply (`satirIci`): a client could stack one call per
/// request it sent at once.
void Oturum::yazildi(bool surdur, bool satirIci) {
  isleyiciKaydiniBitir();
  if (!surdur) return sonaErdir();
  if (kalanVar_) {
    kalanVar_ = false;
    return govdeOku(0, atilacakKalan, &Oturum::kalanAtildi);
  }
  if (satirIci && tampon_.size() > 0)
    return asio::post(soket_.get_executor(), [self = shared_from_this()] { self->sonrakiIstek(); });
  sonrakiIstek();
}

void Oturum::kalanAtildi(GovdeSonu s) {
  if (s != GovdeSonu::tamam) return sonaErdir();
  if (tampon_.size() > 0)
    return asio::post(soket_.get_executor(), [self = shared_from_this()] { self->sonrakiIstek(); });
  sonrakiIstek();
}

void Oturum::sonrakiIstek() {
  // The buffer grows only for a body dropped or sent in chunks: it is not
  // kept for the connection's next request.
  if (tampon_.size() == 0 && tampon_.capacity() > buyukTampon) tampon_.shrink_to_fit();
  bostaBekle(false);
}

void Oturum::hataylaBitir(unsigned durum, std::string_view metin) {
  yazilacak_ = hataBaytlari(durum, metin);
  asio::async_write(soket_, asio::buffer(yazilacak_), [self = shared_from_this()](error_code ec, std::size_t) {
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
  baslikBekleniyor_ = false;
  saat_.expires_after(kapanisBeklemesi);  // ends a header clock's wait
  saat_.async_wait([self = shared_from_this()](error_code e) {
    if (!e) self->kapat();
  });
  tampon_.consume(tampon_.size());
  at();
}

void Oturum::at() {
  soket_.async_read_some(tampon_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t) {
    if (ec) return self->kapat();
    self->tampon_.consume(self->tampon_.size());
    self->at();
  });
}

void Oturum::isleyiciKaydiniBitir() {
  if (!kayittaIsleniyor_) return;
  kayittaIsleniyor_ = false;
  o_.kayit->isleyiciBitti(this);
}

void Oturum::kapat() {
  {
    std::lock_guard k(kesKilidi_);
    if (kapali_) return;
    kapali_ = true;
  }
  isleyiciKaydiniBitir();
  error_code ec;
  saat_.cancel();
  soket_.shutdown(tcp::socket::shutdown_both, ec);
  soket_.close(ec);
}

}  // namespace http
