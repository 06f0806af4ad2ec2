#include "http_sunucu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <list>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_set>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http.hpp>
#include <boost/system/system_error.hpp>

#include "soket.h"

namespace http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using boost::system::error_code;

bool harfDuyarsizEsit(std::string_view a, std::string_view b) { return beast::iequals(a, b); }

namespace {

bool ayniAd(std::string_view a, std::string_view b) { return harfDuyarsizEsit(a, b); }

const std::string* ilkDeger(const std::vector<std::pair<std::string, std::string>>& basliklar,
                            std::string_view ad) {
  for (const auto& [a, d] : basliklar)
    if (ayniAd(a, ad)) return &d;
  return nullptr;
}

int onaltilik(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

/// Escapes a clean path for a Location header the way URL writers do: "/"
/// and the sub-delimiters stay, "?" and everything else outside the
/// unreserved set becomes %XX.
std::string yoluKacir(std::string_view yol) {
  static constexpr char rakam[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(yol.size());
  for (unsigned char c : yol) {
    bool duz = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (duz) {
      s += static_cast<char>(c);
    } else {
      s += '%';
      s += rakam[c >> 4];
      s += rakam[c & 15];
    }
  }
  return s;
}

std::string htmlKacir(std::string_view metin) {
  std::string s;
  for (char c : metin) {
    switch (c) {
      case '&': s += "&amp;"; break;
      case '<': s += "&lt;"; break;
      case '>': s += "&gt;"; break;
      case '"': s += "&#34;"; break;
      case '\'': s += "&#39;"; break;
      default: s += c;
    }
  }
  return s;
}

/// Splits a request target into its raw path and raw query. The absolute
/// form ("http://host/p?q") is accepted as HTTP/1.1 requires; anything else
/// that does not start with "/" names no path.
std::optional<std::pair<std::string_view, std::string_view>> hedefiBol(std::string_view hedef) {
  if (hedef.empty()) return std::nullopt;
  if (hedef[0] != '/') {
    auto sema = hedef.find("://");
    if (sema == 0 || sema == std::string_view::npos) return std::nullopt;
    auto yolBasi = hedef.find_first_of("/?", sema + 3);
    hedef = yolBasi == std::string_view::npos ? std::string_view() : hedef.substr(yolBasi);
  }
  auto soru = hedef.find('?');
  std::string_view yol = hedef.substr(0, soru);
  std::string_view sorgu = soru == std::string_view::npos ? std::string_view() : hedef.substr(soru + 1);
  if (yol.empty()) yol = "/";
  return std::pair{yol, sorgu};
}

}  // namespace

// ---- Request and reply --------------------------------------------------------

const std::string* Istek::baslik(std::string_view ad) const { return ilkDeger(basliklar, ad); }

std::string Istek::govdeOku(std::size_t sinir) const {
  return govdeOkuyucu ? govdeOkuyucu(sinir) : std::string();
}

void Cevap::baslikKoy(std::string_view ad, std::string_view deger) {
  auto ilk = std::find_if(basliklar.begin(), basliklar.end(),
                          [&](const auto& b) { return ayniAd(b.first, ad); });
  if (ilk == basliklar.end()) {
    basliklar.emplace_back(std::string(ad), std::string(deger));
    return;
  }
  ilk->second = std::string(deger);
  basliklar.erase(std::remove_if(std::next(ilk), basliklar.end(),
                                 [&](const auto& b) { return ayniAd(b.first, ad); }),
                  basliklar.end());
}

const std::string* Cevap::baslik(std::string_view ad) const { return ilkDeger(basliklar, ad); }

// ---- Paths and routing ------------------------------------------------------------

std::optional<std::string> yuzdeCoz(std::string_view s) {
  std::string cikti;
  cikti.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      cikti += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int ust = onaltilik(s[i + 1]), alt = onaltilik(s[i + 2]);
    if (ust < 0 || alt < 0) return std::nullopt;
    cikti += static_cast<char>(ust * 16 + alt);
    i += 2;
  }
  return cikti;
}

std::string yoluTemizle(std::string_view yol) {
  std::vector<std::string_view> ogeler;
  std::size_t i = 0;
  while (i < yol.size()) {
    std::size_t son = yol.find('/', i);
    if (son == std::string_view::npos) son = yol.size();
    std::string_view oge = yol.substr(i, son - i);
    if (oge == "..") {
      if (!ogeler.empty()) ogeler.pop_back();  // ".." at the root stays at the root
    } else if (!oge.empty() && oge != ".") {
      ogeler.push_back(oge);
    }
    i = son + 1;
  }
  std::string temiz;
  for (auto oge : ogeler) {
    temiz += '/';
    temiz += oge;
  }
  if (temiz.empty() || (!yol.empty() && yol.back() == '/')) temiz += '/';
  return temiz;
}

void Yonlendirici::ekle(std::string yol, Isleyici isleyici) {
  yollar_.emplace_back(std::move(yol), std::move(isleyici));
}

void Yonlendirici::onKontrolKoy(std::function<bool(Cevap&, const Istek&)> kontrol) {
  onKontrol_ = std::move(kontrol);
}

void Yonlendirici::isle(Cevap& c, const Istek& i) const {
  if (onKontrol_ && onKontrol_(c, i)) return;
  std::string temiz = yoluTemizle(i.yol);
  if (temiz != i.yol) {
    // The router's own replies carry nothing a check may have set.
    c = Cevap{};
    c.durum = 301;
    std::string hedef = yoluKacir(temiz);
    if (!i.sorgu.empty()) hedef += "?" + i.sorgu;
    c.baslikKoy("Location", hedef);
    if (i.yontem == "GET" || i.yontem == "HEAD") {
      c.baslikKoy("Content-Type", "text/html; charset=utf-8");
      c.govde = "<a href=\"" + htmlKacir(hedef) + "\">Moved Permanently</a>.\n\n";
    }
    return;
  }
  for (const auto& [yol, isleyici] : yollar_) {
    if (yol == i.yol) {
      isleyici(c, i);
      return;
    }
  }
  c = Cevap{};
  c.durum = 404;
  c.baslikKoy("Content-Type", "text/plain; charset=utf-8");
  c.baslikKoy("X-Content-Type-Options", "nosniff");
  c.govde = "404 page not found\n";
}

// ---- Server -----------------------------------------------------------------------

namespace {

/// Pause before accepting again when the system ran out of something
/// (descriptors, buffers): the shortage usually passes as connections end.
constexpr auto kabulBeklemesi = std::chrono::milliseconds(100);
/// A surplus thread left idle this long ends; one started for a burst of
/// blocking handlers is not kept for ever.
constexpr auto emeklilikSuresi = std::chrono::seconds(20);
/// After a reply that ends the connection, what the client still sends is
/// read and dropped this long before closing: closing with unread data
/// makes the system reset the connection, and the reset can destroy the
/// reply before the client reads it.
constexpr auto kapanisBeklemesi = std::chrono::milliseconds(500);
/// An unread body remainder up to this size is read and dropped so that
/// the connection can be kept; a larger one closes it.
constexpr std::uint64_t atilacakKalan = 64 * 1024;
/// How long every thread may sit in handlers, with none of them finishing,
/// before another is started: what a request waits at most behind blocked
/// handlers.
constexpr auto yeniIsciBeklemesi = std::chrono::milliseconds(5);
/// Threads beyond the base that are started on that rule. More are needed
/// only when a spooler hangs under a flood of prints (a browser keeps at most
/// six connections to one host), so beyond them a thread is started only
/// after a longer time without a finished handler: a spooler that is merely
/// slow (CUPS under a flood) keeps finishing handlers, now and then with a
/// gap of some milliseconds, and more threads would only queue there, each
/// holding its stack and the spooler library's per-thread buffers (some
/// 200 KB with CUPS).
constexpr std::size_t hizliEklenenIsci = 8;
constexpr auto asiliIsciBeklemesi = std::chrono::milliseconds(250);
/// What an idle kept-alive connection reads of its next request before the
/// header clock starts; the parser takes the rest.
constexpr std::size_t bostaOkuma = 1024;
/// One body read hands the parser at most this much room.
constexpr std::size_t govdeParcasi = 64 * 1024;

bool geciciKabulHatasi(const error_code& ec) {
  namespace e = asio::error;
  return ec == e::connection_aborted || ec == e::connection_reset || ec == e::no_descriptors ||
         ec == e::no_buffer_space || ec == e::no_memory || ec == e::try_again ||
         ec == e::interrupted || ec == e::would_block ||
         ec == std::errc::too_many_files_open_in_system;
}

bool httpHatasi(const error_code& ec) {
  return ec.category() == bhttp::make_error_code(bhttp::error::bad_target).category();
}

class Oturum;

/// A reply's bytes in one buffer: one send, and no field container or
/// serializer to build per reply. Fields come as Beast wrote them (values
/// trimmed, its size limits), then Connection where the version needs it,
/// then Content-Length, except on 1xx, 204 and 304 replies: HTTP forbids it
/// on the first two, and on a 304 it would have to be the 200 reply's length.
class YanitYazici {
 public:
  YanitYazici(std::string& hedef, unsigned surum, unsigned durum) : s_(hedef) {
    s_.clear();
    const std::string_view neden = bhttp::obsolete_reason(static_cast<bhttp::status>(durum));
    s_ += "HTTP/";
    s_ += static_cast<char>('0' + surum / 10);
    s_ += '.';
    s_ += static_cast<char>('0' + surum % 10);
    s_ += ' ';
    s_ += static_cast<char>('0' + durum / 100);
    s_ += static_cast<char>('0' + durum / 10 % 10);
    s_ += static_cast<char>('0' + durum % 10);
    s_ += ' ';
    s_ += neden;
    s_ += "\r\n";
    surum_ = surum;
    govdesiz_ = durum < 200 || durum == 204 || durum == 304;
  }

  void alan(std::string_view ad, std::string_view deger) {
    // Beast's limits and trimming, so that a reply is the same bytes as before.
    if (ad.size() + 2 > UINT16_MAX) throw std::length_error("field name too large");
    if (deger.size() + 2 > UINT16_MAX) throw std::length_error("field value too large");
    while (!deger.empty() && (deger.front() == ' ' || deger.front() == '\t')) deger.remove_prefix(1);
    while (!deger.empty() && (deger.back() == ' ' || deger.back() == '\t')) deger.remove_suffix(1);
    s_ += ad;
    s_ += ": ";
    s_ += deger;
    s_ += "\r\n";
  }

  /// Ends the header; `govdeBoyu` is the Content-Length where there is one.
  /// The body, if any, is the caller's to append.
  void bitir(bool surdur, std::size_t govdeBoyu) {
    if (surum_ >= 11 && !surdur) alan("Connection", "close");
    if (surum_ < 11 && surdur) alan("Connection", "keep-alive");
    if (!govdesiz_) {
      char sayi[24];
      const int n = std::snprintf(sayi, sizeof sayi, "%zu", govdeBoyu);
      alan("Content-Length", std::string_view(sayi, static_cast<std::size_t>(n)));
    }
    s_ += "\r\n";
  }

  bool govdesiz() const { return govdesiz_; }

 private:
  std::string& s_;
  unsigned surum_ = 11;
  bool govdesiz_ = false;
};

/// A request body written into the handler's string where it has room, as
/// Beast's buffer_body writes, except that the bytes may already stand
/// there: a read from the socket straight into the string hands the parser
/// the bytes in place, and they are counted, not copied.
struct YerindeGovde {
  struct value_type {
    char* data = nullptr;
    std::size_t size = 0;
  };

  class reader {
   public:
    template <bool istekMi, class Alanlar>
    reader(bhttp::header<istekMi, Alanlar>&, value_type& govde) : govde_(govde) {}

    void init(const boost::optional<std::uint64_t>&, error_code& ec) { ec = {}; }

    template <class Tamponlar>
    std::size_t put(const Tamponlar& tamponlar, error_code& ec) {
      std::size_t alinan = 0;
      for (asio::const_buffer t : beast::buffers_range_ref(tamponlar)) {
        const std::size_t k = std::min(t.size(), govde_.size);
        if (k > 0 && t.data() != govde_.data) std::memmove(govde_.data, t.data(), k);
        govde_.data += k;
        govde_.size -= k;
        alinan += k;
        if (k < t.size()) {
          ec = bhttp::error::need_buffer;
          return alinan;
        }
      }
      ec = {};
      return alinan;
    }

    void finish(error_code& ec) { ec = {}; }

   private:
    value_type& govde_;
  };
};

/// The server's state, shared by its connections.
struct Cekirdek {
  Cekirdek(Yonlendirici y, SunucuAyarlari a) : yonlendirici(std::move(y)), ayarlar(a) {
    ayarlar.enFazlaIsci = std::max<std::size_t>(ayarlar.enFazlaIsci, 1);
  }

  Yonlendirici yonlendirici;
  SunucuAyarlari ayarlar;

  // Open connections, so that closing the server can cut them. Declared
  // before the io_context: sessions that it destroys unregister here.
  std::mutex oturumKilidi;
  std::unordered_set<Oturum*> oturumlar;
  bool kesildi = false;  // under oturumKilidi: no new session is registered

  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> calisma;

  // The listener is used by the accept loop and closed by durdur() from any
  // thread, so every call on it holds this lock.
  mutable std::mutex dinleyiciKilidi;
  tcp::acceptor dinleyici{ioc};
  asio::steady_timer kabulSaati{ioc};

  // Threads running the io_context. One serves while handlers return at
  // once: a second free thread in the io_context would be woken for every
  // completion and would wake the first in turn, which cost more than the
  // request itself. A thread that enters a handler counts as busy; when none
  // is left free and no handler finishes for a while, calistir() wakes a
  // parked thread or starts another, up to enFazlaIsci. A thread that leaves
  // a handler while another is free waits outside the io_context (parked).
  static constexpr std::size_t taban = 1;
  std::mutex isciKilidi;
  std::condition_variable isciSinyali;  // the end, or every thread busy while nobody watches
  std::condition_variable parkSinyali;  // the end, or a parked thread is wanted
  std::list<std::thread> isciler;
  std::vector<std::thread> bitenler;  // retired, to be joined
  std::size_t toplam = 0, park = 0, uyandirilan = 0, mesgul = 0;
  std::chrono::steady_clock::time_point sonIhtiyac;  // when a thread was last woken or started
  std::uint64_t girenIsleyiciler = 0, bitenIsleyiciler = 0;
  bool izleniyor = false;  // calistir() is watching the threads and needs no signal
  bool bitti = false;
  std::optional<std::string> sonuc;
  std::atomic<bool> durduruluyor{false};

  void kabulEt();  // with dinleyiciKilidi held
  void kabulEdildi(const error_code& ec, tcp::socket soket);
  /// Threads in the io_context, in handlers or not. With isciKilidi held.
  std::size_t calisan() const { return toplam - park; }
  void isciEkle();  // with isciKilidi held: wakes a parked thread or starts one
  bool parkEt(std::list<std::thread>::iterator ben);
  void isciDongusu(std::list<std::thread>::iterator ben);
  void isleyiciyeGir();
  void isleyicidenCik();
  void durdur(std::optional<std::string> neden);
  void bitenleriTopla();
};

/// While it lives, calls on the socket outside the event loop wait as long
/// as they must: a handler reading its body.
class BeklerkenOku {
 public:
  explicit BeklerkenOku(tcp::socket& s) : s_(s) {
    error_code ec;
    s_.non_blocking(false, ec);
  }
  ~BeklerkenOku() {
    error_code ec;
    s_.non_blocking(true, ec);
  }
  BeklerkenOku(const BeklerkenOku&) = delete;
  BeklerkenOku& operator=(const BeklerkenOku&) = delete;

 private:
  tcp::socket& s_;
};

/// One connection: reads a request header under the header clock, runs the
/// handler inline on the connection's strand, writes the reply, and waits
/// for the next request without a clock.
class Oturum : public std::enable_shared_from_this<Oturum> {
 public:
  Oturum(Cekirdek& sunucu, tcp::socket soket)
      : s_(sunucu),
        soket_(std::move(soket)),
        saat_(soket_.get_executor()),
        yerel_(soket_.native_handle()) {}

  ~Oturum() {
    std::lock_guard k(s_.oturumKilidi);
    s_.oturumlar.erase(this);
  }

  void basla() {
    // A reply is written at once when the socket takes it whole, and never
    // waits on a client that does not read; a handler's body reads block
    // (BeklerkenOku).
    error_code ec;
    soket_.non_blocking(true, ec);
    saatiKur();  // the first header's clock runs from the accept
    basligiOku();
  }

  /// From any thread: ends the connection at once, also under a handler
  /// that is blocked reading the body.
  void kes() {
    std::lock_guard k(kesKilidi_);
    if (!kapali_) soket::baglantiyiKes(yerel_);
  }

 private:
  /// Starts the clock of the header now due. The timer is not set again for
  /// every request: one wait runs at a time, and when it ends it looks at
  /// the clock's present end, so a busy connection sets it once in 10 s.
  void saatiKur() {
    baslikSonu_ = std::chrono::steady_clock::now() + s_.ayarlar.baslikSuresi;
    baslikBekleniyor_ = true;
    if (!saatBekliyor_) saatiBekle();
  }

  void saatiBekle() {
    saatBekliyor_ = true;
    saat_.expires_at(baslikSonu_);
    saat_.async_wait([self = shared_from_this()](error_code ec) {
      self->saatBekliyor_ = false;
      if (ec || !self->baslikBekleniyor_) return;  // cut, closing, or no header due
      if (std::chrono::steady_clock::now() >= self->baslikSonu_) return self->kapat();
      self->saatiBekle();  // a later request's clock
    });
  }

  void basligiOku() {
    ayristirici_.emplace();
    ayristirici_->header_limit(static_cast<std::uint32_t>(
        std::min<std::size_t>(s_.ayarlar.baslikSiniri, UINT32_MAX)));
    ayristirici_->body_limit(boost::none);  // the handler sets its own limit
    devamGonderildi_ = false;
    okumaHatasi_ = false;
    if (tampon_.size() > 0) {
      // Mostly the whole header is here already (read with the first byte,
      // or pipelined): it is taken at once, not through another turn of
      // the event loop.
      error_code ec;
      tampon_.consume(ayristirici_->put(tampon_.data(), ec));  // the start line may be taken alone
      if (ec != bhttp::error::need_more) return basligiAldi(ec);
    }
    bhttp::async_read_header(soket_, tampon_, *ayristirici_,
                             [self = shared_from_this()](error_code ec, std::size_t) {
                               self->basligiAldi(ec);
                             });
  }

  void basligiAldi(error_code ec) {
    baslikBekleniyor_ = false;
    if (ec == bhttp::error::header_limit)
      return hataylaBitir(431, "431 Request Header Fields Too Large");
    if (ec && httpHatasi(ec) && ec != bhttp::error::end_of_stream &&
        ec != bhttp::error::partial_message)
      return hataylaBitir(400, "400 Bad Request");
    if (ec) return kapat();
    isle();
  }

  void isle() {
    auto& istek = ayristirici_->get();
    auto parcalar = hedefiBol(istek.target());
    std::optional<std::string> yol;
    if (parcalar) yol = yuzdeCoz(parcalar->first);
    if (!yol) return hataylaBitir(400, "400 Bad Request");

    Istek i;
    i.yontem = std::string(istek.method_string());
    i.yol = std::move(*yol);
    i.sorgu = std::string(parcalar->second);
    i.basliklar.reserve(static_cast<std::size_t>(std::distance(istek.begin(), istek.end())));
    for (const auto& alan : istek)
      i.basliklar.emplace_back(std::string(alan.name_string()), std::string(alan.value()));
    if (!ayristirici_->is_done())
      i.govdeOkuyucu = [this](std::size_t sinir) { return govdeOku(sinir); };

    Cevap c;
    c.basliklar.reserve(8);  // the agent's replies set five or six
    bool govdeBitti = false;
    s_.isleyiciyeGir();
    try {
      s_.yonlendirici.isle(c, i);
      govdeBitti = ayristirici_->is_done() || kalaniAt();
    } catch (const std::exception&) {
      // A failed handler has no reply to give; the client sees the
      // connection end, as with any server whose handler dies.
      s_.isleyicidenCik();
      return kapat();
    }
    s_.isleyicidenCik();
    cevabiYaz(std::move(c), istek.keep_alive() && govdeBitti && !okumaHatasi_);
  }

  /// Reads up to `sinir` body bytes straight into the result, through the
  /// parser that read the header (its buffer may already hold body bytes).
  /// Once that buffer is drained, a body of announced length is read from
  /// the socket into the result itself, as much as the socket has at a time.
  std::string govdeOku(std::size_t sinir) {
    std::string s;
    auto& p = *ayristirici_;
    if (okumaHatasi_ || p.is_done() || sinir == 0) return s;
    BeklerkenOku bekler(soket_);
    if (!devamGonderildi_) {
      devamGonderildi_ = true;
      auto& istek = p.get();
      if (istek.version() >= 11 && beast::iequals(istek[bhttp::field::expect], "100-continue")) {
        static constexpr std::string_view devam = "HTTP/1.1 100 Continue\r\n\r\n";
        error_code ec;
        asio::write(soket_, asio::buffer(devam.data(), devam.size()), ec);
        if (ec) {
          okumaHatasi_ = true;
          return s;
        }
      }
    }
    const auto duyurulan = p.content_length_remaining();
    const std::size_t hedef =
        duyurulan ? static_cast<std::size_t>(std::min<std::uint64_t>(sinir, *duyurulan)) : sinir;
    // Reserved, not filled: a client that announces much and sends little
    // makes the agent hold only what it sent.
    if (duyurulan) s.reserve(hedef);
    auto& govde = p.get().body();
    std::size_t n = 0;  // body bytes in s; the rest of s is room for the next read
    bool dahaGerek = false;  // the parser's buffer ends inside chunk framing
    while (n < hedef && !p.is_done()) {
      if (n == s.size()) s.resize(std::min(hedef, n + govdeParcasi));
      govde.data = s.data() + n;
      govde.size = s.size() - n;
      error_code ec;
      if (tampon_.size() == 0 && duyurulan) {
        const std::size_t gelen = soket_.read_some(asio::buffer(govde.data, govde.size), ec);
        if (gelen > 0) p.put(asio::buffer(govde.data, gelen), ec);  // in place: counted, not copied
      } else {
        // What the header read brought, or a chunked body, whose framing
        // the parser takes out.
        if (tampon_.size() == 0 || dahaGerek)
          tampon_.commit(soket_.read_some(tampon_.prepare(govdeParcasi), ec));
        if (!ec) tampon_.consume(p.put(tampon_.data(), ec));
        dahaGerek = ec == bhttp::error::need_more;
        if (dahaGerek) ec = {};
      }
      n = s.size() - govde.size;
      if (ec && ec != bhttp::error::need_buffer) {
        okumaHatasi_ = true;
        break;
      }
    }
    govde.data = nullptr;
    govde.size = 0;
    s.resize(n);
    return s;
  }

  /// Drops a small unread body remainder so the connection can be kept.
  bool kalaniAt() {
    auto& p = *ayristirici_;
    auto kalan = p.content_length_remaining();
    // A client that waits for "100 Continue" never sent the body.
    if (okumaHatasi_ || !kalan || *kalan > atilacakKalan ||
        (!devamGonderildi_ && p.get().count(bhttp::field::expect)))
      return false;
    govdeOku(static_cast<std::size_t>(*kalan));
    return p.is_done() && !okumaHatasi_;
  }

  void cevabiYaz(Cevap c, bool surdur) {
    const auto& istek = ayristirici_->get();
    YanitYazici y(cevap_, istek.version(), c.durum >= 100 && c.durum <= 999 ? c.durum : 500);
    for (auto& [ad, deger] : c.basliklar) {
      // Framing is the server's: the handler's idea of it would desync the stream.
      if (beast::iequals(ad, "Content-Length") || beast::iequals(ad, "Transfer-Encoding") ||
          beast::iequals(ad, "Connection"))
        continue;
      y.alan(ad, deger);
    }
    y.bitir(surdur, c.govde.size());
    // HEAD: the header of the GET reply, without its body.
    if (!y.govdesiz() && istek.method() != bhttp::verb::head) cevap_ += c.govde;
    // Mostly the socket takes the whole reply at once; only the rest, if
    // any, goes through the event loop.
    error_code ec;
    const std::size_t yazilan = soket_.write_some(asio::buffer(cevap_), ec);
    if (!ec && yazilan == cevap_.size()) return yazildi(surdur, true);
    if (ec && ec != asio::error::would_block) return kapat();
    asio::async_write(soket_, asio::buffer(cevap_) + yazilan,
                      [self = shared_from_this(), surdur](error_code e, std::size_t) {
                        if (e) return self->kapat();
                        self->yazildi(surdur, false);
                      });
  }

  /// The reply is out. A pipelined request is not served from inside the
  /// call that wrote the reply (`satirIci`): a client could stack one call
  /// per request it sent at once.
  void yazildi(bool surdur, bool satirIci) {
    if (!surdur) return sonaErdir();
    if (satirIci && tampon_.size() > 0)
      return asio::post(soket_.get_executor(), [self = shared_from_this()] { self->sonrakiIstek(); });
    sonrakiIstek();
  }

  void sonrakiIstek() {
    if (tampon_.size() > 0) {  // pipelined: the next request has begun
      saatiKur();
      return basligiOku();
    }
    // An idle kept-alive connection has no clock; the next request's clock
    // starts with its first byte. That byte is read, not waited for: a
    // report that the socket is readable can be stale (seen with a thousand
    // connections accepted at once), and a clock started on one would close
    // an idle connection 10 s later.
    soket_.async_read_some(tampon_.prepare(bostaOkuma), [self = shared_from_this()](error_code ec, std::size_t n) {
      if (ec) return self->kapat();
      self->tampon_.commit(n);
      self->saatiKur();
      self->basligiOku();
    });
  }

  void hataylaBitir(unsigned durum, std::string_view metin) {
    YanitYazici y(cevap_, 11, durum);
    y.alan("Content-Type", "text/plain; charset=utf-8");
    y.bitir(false, metin.size());
    cevap_ += metin;
    asio::async_write(soket_, asio::buffer(cevap_), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->kapat();
      self->sonaErdir();
    });
  }

  /// Ends the connection after its last reply: our side stops sending, and
  /// what the client still sends is dropped until it closes or a short wait ends.
  void sonaErdir() {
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

  void at() {
    soket_.async_read_some(tampon_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t) {
      if (ec) return self->kapat();
      self->tampon_.consume(self->tampon_.size());
      self->at();
    });
  }

  void kapat() {
    {
      std::lock_guard k(kesKilidi_);
      if (kapali_) return;
      kapali_ = true;
    }
    error_code ec;
    saat_.cancel();
    soket_.shutdown(tcp::socket::shutdown_both, ec);
    soket_.close(ec);
  }

  Cekirdek& s_;
  tcp::socket soket_;
  asio::steady_timer saat_;
  const tcp::socket::native_handle_type yerel_;
  std::chrono::steady_clock::time_point baslikSonu_;  // when the header now due must be in
  bool baslikBekleniyor_ = false;  // a header is due: its clock runs
  bool saatBekliyor_ = false;      // a wait for the header clock is pending on saat_
  beast::flat_buffer tampon_;
  std::optional<bhttp::request_parser<YerindeGovde>> ayristirici_;
  std::string cevap_;  // the reply being written
  bool devamGonderildi_ = false;
  bool okumaHatasi_ = false;
  std::mutex kesKilidi_;
  bool kapali_ = false;  // under kesKilidi_
};

void Cekirdek::kabulEt() {
  dinleyici.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket soket) {
    kabulEdildi(ec, std::move(soket));
  });
}

void Cekirdek::kabulEdildi(const error_code& ec, tcp::socket soket) {
  if (durduruluyor) return;
  if (ec && geciciKabulHatasi(ec)) {
    kabulSaati.expires_after(kabulBeklemesi);
    kabulSaati.async_wait([this](error_code e) {
      if (e) return;
      std::lock_guard k(dinleyiciKilidi);
      if (dinleyici.is_open()) kabulEt();
    });
    return;
  }
  if (ec) return durdur(ec.message());
  {
    std::lock_guard k(dinleyiciKilidi);
    if (dinleyici.is_open()) kabulEt();
  }
  auto oturum = std::make_shared<Oturum>(*this, std::move(soket));
  {
    std::lock_guard k(oturumKilidi);
    if (kesildi) return;
    oturumlar.insert(oturum.get());
  }
  oturum->basla();
}

void Cekirdek::isciEkle() {
  sonIhtiyac = std::chrono::steady_clock::now();
  if (park > 0) {
    --park;
    ++uyandirilan;
    parkSinyali.notify_one();
    return;
  }
  ++toplam;
  isciler.emplace_back();
  auto ben = std::prev(isciler.end());
  // The new thread looks at its entry only under isciKilidi, which the
  // caller holds until the assignment is done.
  *ben = std::thread([this, ben] { isciDongusu(ben); });
}

namespace {
/// Set when this thread left a handler while another thread was free.
thread_local bool fazlaIsci = false;
}  // namespace

void Cekirdek::isciDongusu(std::list<std::thread>::iterator ben) {
  for (;;) {
    std::size_t n = 0;
    try {
      n = ioc.run_one_for(emeklilikSuresi);
    } catch (const std::exception&) {
      continue;  // a failed completion handler takes only its own connection
    }
    if (ioc.stopped()) return;
    if (fazlaIsci) {
      // Two free threads in the io_context would wake each other for every
      // completion: one of them waits outside.
      fazlaIsci = false;
      if (!parkEt(ben)) return;
      continue;
    }
    if (n > 0) continue;
    std::lock_guard k(isciKilidi);
    if (!bitti && calisan() > taban && calisan() - mesgul > 1) {
      --toplam;
      bitenler.push_back(std::move(*ben));
      isciler.erase(ben);
      return;
    }
  }
}

bool Cekirdek::parkEt(std::list<std::thread>::iterator ben) {
  std::unique_lock k(isciKilidi);
  if (bitti) return false;
  // Threads that leave their handlers together each saw another one free:
  // only as many park as leave one free thread in the io_context.
  if (calisan() <= taban || calisan() < mesgul + 2) return true;
  ++park;
  for (;;) {
    if (parkSinyali.wait_for(k, emeklilikSuresi, [&] { return bitti || uyandirilan > 0; })) {
      if (bitti) return false;
      --uyandirilan;  // isciEkle() has counted it out of the parked
      return true;
    }
    // It ends once no thread has been wanted for a while, not after its own
    // time parked: under a steady load it would soon be started again, and
    // every new thread leaves memory behind (its stack, the spooler
    // library's buffers).
    if (std::chrono::steady_clock::now() - sonIhtiyac >= emeklilikSuresi) break;
  }
  --park;
  --toplam;
  bitenler.push_back(std::move(*ben));
  isciler.erase(ben);
  return false;
}

void Cekirdek::bitenleriTopla() {
  std::vector<std::thread> birlesecek;
  {
    std::lock_guard k(isciKilidi);
    birlesecek.swap(bitenler);
  }
  for (auto& t : birlesecek) t.join();
}

void Cekirdek::isleyiciyeGir() {
  std::lock_guard k(isciKilidi);
  ++girenIsleyiciler;
  if (++mesgul == calisan() && !izleniyor) isciSinyali.notify_one();
}

void Cekirdek::isleyicidenCik() {
  std::lock_guard k(isciKilidi);
  --mesgul;
  ++bitenIsleyiciler;
  if (calisan() > taban && calisan() >= mesgul + 2) fazlaIsci = true;
}

void Cekirdek::durdur(std::optional<std::string> neden) {
  {
    std::lock_guard k(isciKilidi);
    if (bitti) return;
    bitti = true;
    sonuc = std::move(neden);
    // Without the guard the threads end once the cut connections have
    // closed themselves; a handler still blocked finishes on its own.
    calisma.reset();
  }
  durduruluyor = true;
  {
    std::lock_guard k(dinleyiciKilidi);
    error_code ec;
    dinleyici.close(ec);
  }
  {
    std::lock_guard k(oturumKilidi);
    kesildi = true;
    for (Oturum* o : oturumlar) o->kes();
  }
  isciSinyali.notify_all();
  parkSinyali.notify_all();
}

}  // namespace

std::string tekBaglantiyiIsle(const Yonlendirici& yonlendirici, std::string_view girdi,
                              SunucuAyarlari ayarlar) {
  Cekirdek c(yonlendirici, ayarlar);  // its io_context starts the socket library where needed
  error_code ec;
  auto [sunucuUcu, istemciUcu] = soket::ciftAc(ec);
  if (ec) throw boost::system::system_error(ec, "ciftAc");
  tcp::socket sunucuSoketi(c.ioc);
  sunucuSoketi.assign(tcp::v4(), sunucuUcu);
  tcp::socket istemci(c.ioc);
  istemci.assign(tcp::v4(), istemciUcu);

  // What fits the socket's buffer is written before serving starts, and the
  // replies are read on this thread as they come. A handler reads the body
  // with blocking calls, so a longer input needs a thread that writes the
  // rest (and then reads) while the server serves.
  std::string cikti;
  std::size_t yazilan = 0;
  error_code e;
  istemci.non_blocking(true);
  while (yazilan < girdi.size() && !e)
    yazilan += istemci.write_some(asio::buffer(girdi.data() + yazilan, girdi.size() - yazilan), e);
  std::thread yardimci;
  std::array<char, 4096> parca;
  std::function<void()> oku = [&] {
    istemci.async_read_some(asio::buffer(parca), [&](error_code ec, std::size_t n) {
      cikti.append(parca.data(), n);
      if (!ec) oku();
    });
  };
  if (e == asio::error::would_block) {
    yardimci = std::thread([&] {
      error_code ec;
      istemci.non_blocking(false, ec);
      asio::write(istemci, asio::buffer(girdi.data() + yazilan, girdi.size() - yazilan), ec);
      istemci.shutdown(tcp::socket::shutdown_send, ec);
      while (!ec) {
        std::size_t n = istemci.read_some(asio::buffer(parca), ec);
        cikti.append(parca.data(), n);
      }
    });
  } else {
    istemci.shutdown(tcp::socket::shutdown_send, e);
    oku();
  }
  {
    auto oturum = std::make_shared<Oturum>(c, std::move(sunucuSoketi));
    {
      std::lock_guard k(c.oturumKilidi);
      c.oturumlar.insert(oturum.get());
    }
    oturum->basla();
  }
  // No work guard: run() returns once the connection has closed. A failed
  // completion handler takes only its connection, as in the server.
  for (;;) {
    try {
      c.ioc.run();
      break;
    } catch (const std::exception&) {
    }
  }
  if (yardimci.joinable()) yardimci.join();
  return cikti;
}

struct Sunucu::Ic : Cekirdek {
  using Cekirdek::Cekirdek;
};

Sunucu::Sunucu(Yonlendirici yonlendirici, SunucuAyarlari ayarlar)
    : ic_(std::make_unique<Ic>(std::move(yonlendirici), ayarlar)) {}

Sunucu::~Sunucu() {
  ic_->durdur(std::nullopt);
  ic_->ioc.stop();
  std::list<std::thread> isciler;
  {
    std::lock_guard k(ic_->isciKilidi);
    isciler.swap(ic_->isciler);
  }
  for (auto& t : isciler) t.join();
  ic_->bitenleriTopla();
}

std::optional<std::string> Sunucu::bagla(const std::string& ip, unsigned short port) {
  error_code ec;
  auto adres = asio::ip::make_address_v4(ip, ec);
  if (ec) return ec.message();
  std::lock_guard k(ic_->dinleyiciKilidi);
  auto& d = ic_->dinleyici;
  // Not the acceptor's endpoint constructor: it asks for address sharing.
  d.open(tcp::v4(), ec);
  if (!ec) ec = soket::dinleyiciHazirla(d);
  if (!ec) d.bind(tcp::endpoint(adres, port), ec);
  if (!ec) d.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error_code yoksay;
    d.close(yoksay);
    return ec.message();
  }
  return std::nullopt;
}

unsigned short Sunucu::port() const {
  std::lock_guard k(ic_->dinleyiciKilidi);
  error_code ec;
  auto uc = ic_->dinleyici.local_endpoint(ec);
  return ec ? 0 : uc.port();
}

std::optional<std::string> Sunucu::calistir() {
  Ic& ic = *ic_;
  std::unique_lock k(ic.isciKilidi);
  if (ic.bitti) return ic.sonuc;
  {
    std::lock_guard dk(ic.dinleyiciKilidi);
    if (!ic.dinleyici.is_open()) return std::string("sunucu baglanmadi");
    ic.calisma.emplace(ic.ioc.get_executor());
    ic.kabulEt();
  }
  for (std::size_t i = 0; i < ic.taban; ++i) ic.isciEkle();
  auto hepsiMesgul = [&] { return ic.calisan() == ic.mesgul && ic.calisan() < ic.ayarlar.enFazlaIsci; };
  while (!ic.bitti) {
    ic.izleniyor = false;
    ic.isciSinyali.wait(k, [&] { return ic.bitti || hepsiMesgul(); });
    // Watched while handlers keep coming, without a signal for each: with
    // one thread every handler makes all threads busy.
    ic.izleniyor = true;
    while (!ic.bitti) {
      // Most handlers are done in microseconds; only threads that all stay
      // in their handlers (a hung spooler call) are worth another. Handlers
      // that keep finishing are slow, not stuck.
      const std::uint64_t onceGiren = ic.girenIsleyiciler, onceBiten = ic.bitenIsleyiciler;
      const std::chrono::milliseconds bekleme =
          ic.calisan() < ic.taban + hizliEklenenIsci ? yeniIsciBeklemesi : asiliIsciBeklemesi;
      ic.isciSinyali.wait_for(k, bekleme, [&] { return ic.bitti; });
      if (ic.bitti) break;
      if (hepsiMesgul() && ic.bitenIsleyiciler == onceBiten) {
        ic.isciEkle();
      } else if (!hepsiMesgul() && ic.girenIsleyiciler == onceGiren) {
        break;  // quiet: back to waiting for a signal
      }
      if (!ic.bitenler.empty()) {
        k.unlock();
        ic.bitenleriTopla();
        k.lock();
      }
    }
  }
  return ic.sonuc;
}

void Sunucu::kapat() { ic_->durdur(std::nullopt); }

}  // namespace http
