#include "http_sunucu.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include "http_oturum.h"
#include "isci_havuzu.h"
#include "soket.h"

namespace http {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

/// Pause before accepting again when the system ran out of something
/// (buffers, memory): the shortage usually passes as connections end.
constexpr auto kabulBeklemesi = std::chrono::milliseconds(100);
/// Pause before accepting again after idle connections were cut for want of
/// descriptors: their descriptors are freed as soon as their steps end.
constexpr auto tanimlayiciBeklemesi = std::chrono::milliseconds(10);
/// Idle connections cut at once when accept finds no descriptor left.
constexpr std::size_t kesilecekBosta = 16;

bool tanimlayiciYok(const error_code& ec) {
  return ec == asio::error::no_descriptors || ec == std::errc::too_many_files_open_in_system;
}

/// A shortage, or a call that was interrupted: the listener is sound, and
/// accepting goes on after a pause.
bool geciciKabulHatasi(const error_code& ec) {
  namespace e = asio::error;
  return ec == e::no_buffer_space || ec == e::no_memory || ec == e::try_again ||
         ec == e::interrupted || ec == e::would_block;
}

IsciHavuzu::Ayarlar havuzAyarlari(const SunucuAyarlari& a) {
  IsciHavuzu::Ayarlar h;
  h.enFazla = std::max<std::size_t>(a.enFazlaIsci, 1);
  // One thread always left out of the handlers to run the event loop: what
  // needs no spooler (a preflight, a 404, a refusal, a framing error) is
  // answered however long the spooler holds the handlers.
  h.serbest = 1;
  return h;
}

/// One asio timer per entry, on the server's io_context. Calls on a timer
/// object are made under the lock; a timer that fires leaves the table
/// first and hands its work to the pool, as a handler's, so a spooler call
/// there never holds the event loop.
class AsioZamanlayici final : public Zamanlayici {
 public:
  AsioZamanlayici(asio::io_context& ioc, IsciHavuzu& havuz) : ioc_(ioc), havuz_(havuz) {}

  void kur(std::uint64_t kimlik, Saat::time_point an, std::function<void()> is) override {
    auto saat = std::make_shared<asio::steady_timer>(ioc_, an);
    std::lock_guard k(kilit_);
    if (kapali_) return;
    if (auto it = saatler_.find(kimlik); it != saatler_.end()) it->second->cancel();
    saatler_[kimlik] = saat;
    saat->async_wait([this, kimlik, saat, is = std::move(is)](error_code ec) mutable {
      if (ec) return;
      {
        std::lock_guard k(kilit_);
        auto it = saatler_.find(kimlik);
        // Cancelled, or replaced, after it had already fired.
        if (it == saatler_.end() || it->second != saat) return;
        saatler_.erase(it);
      }
      havuz_.mesgulCalistir([is = std::move(is)](bool) { is(); });
    });
  }

  void iptal(std::uint64_t kimlik) override {
    std::lock_guard k(kilit_);
    if (auto it = saatler_.find(kimlik); it != saatler_.end()) {
      it->second->cancel();
      saatler_.erase(it);
    }
  }

  /// Every waiting timer is dropped, and none is set from now on: a timer
  /// left waiting would keep the event loop from ending.
  void kapat() {
    std::lock_guard k(kilit_);
    kapali_ = true;
    for (auto& [kimlik, saat] : saatler_) saat->cancel();
    saatler_.clear();
  }

 private:
  asio::io_context& ioc_;
  IsciHavuzu& havuz_;
  std::mutex kilit_;
  std::map<std::uint64_t, std::shared_ptr<asio::steady_timer>> saatler_;
  bool kapali_ = false;
};

}  // namespace

/// The server's state, shared by its connections.
struct Sunucu::Ic {
  Ic(Yonlendirici y, SunucuAyarlari a)
      : yonlendirici(std::move(y)),
        ayarlar(std::move(a)),
        havuz(
            [this](std::chrono::milliseconds t) -> std::optional<std::size_t> {
              const std::size_t n = ioc.run_one_for(t);
              if (ioc.stopped()) return std::nullopt;
              return n;
            },
            havuzAyarlari(ayarlar), ayarlar.gunluk) {}

  Yonlendirici yonlendirici;
  SunucuAyarlari ayarlar;
  // Declared before the io_context: sessions that it destroys unregister here.
  OturumKaydi kayit;
  asio::io_context ioc;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> calisma;

  // The listener is used by the accept loop and closed by kapat() from any
  // thread, so every call on it holds this lock.
  mutable std::mutex dinleyiciKilidi;
  tcp::acceptor dinleyici{ioc};
  asio::steady_timer kabulSaati{ioc};
  // Read again when accept finds no descriptor; accept handlers may overlap.
  std::atomic<std::size_t> tanimlayiciSiniri{soket::tanimlayiciSiniri()};

  // Threads running the io_context; declared after it, for they run it.
  IsciHavuzu havuz;
  AsioZamanlayici zamanlayici{ioc, havuz};

  std::mutex sonucKilidi;
  bool bitti = false;  // under sonucKilidi
  std::optional<std::string> sonuc;
  std::atomic<bool> durduruluyor{false};

  OturumOrtami ortam() { return OturumOrtami{&yonlendirici, &ayarlar, &havuz, &kayit}; }

  void kabulEt() {  // with dinleyiciKilidi held
    dinleyici.async_accept(asio::make_strand(ioc), [this](error_code ec, tcp::socket soket) {
      kabulEdildi(ec, std::move(soket));
    });
  }

  void yenidenKabul(std::chrono::milliseconds bekleme) {
    std::lock_guard k(dinleyiciKilidi);  // durdur() cancels the timer under it
    if (!dinleyici.is_open()) return;
    kabulSaati.expires_after(bekleme);
    kabulSaati.async_wait([this](error_code e) {
      if (e) return;
      std::lock_guard k(dinleyiciKilidi);
      if (dinleyici.is_open()) kabulEt();
    });
  }

  void kabulEdildi(const error_code& ec, tcp::socket soket) {
    if (durduruluyor) return;
    if (ec && tanimlayiciYok(ec)) {
      // Idle connections give way to a new client, which otherwise would
      // wait for ever behind clients that only keep their connections open.
      tanimlayiciSiniri = soket::tanimlayiciSiniri();
      return yenidenKabul(kayit.bostalariKes(kesilecekBosta) > 0 ? tanimlayiciBeklemesi
                                                                 : kabulBeklemesi);
    }
    if (ec && geciciKabulHatasi(ec)) return yenidenKabul(kabulBeklemesi);
    // Only a failure of the listener itself ends serving: one client that
    // reset its connection before it was accepted must not stop the agent.
    if (ec && !soket::baglantininKabulHatasi(ec)) return durdur(ec.message(), false);
    {
      std::lock_guard k(dinleyiciKilidi);
      if (dinleyici.is_open()) kabulEt();
    }
    if (ec) return;
    const std::size_t acik = kayit.sayi() + 1;
    const std::size_t siniri = tanimlayiciSiniri;
    if (acik + ayarlar.tanimlayiciPayi > siniri)
      kayit.bostalariKes(acik + ayarlar.tanimlayiciPayi - siniri);
    std::make_shared<Oturum>(ortam(), std::move(soket))->basla();
  }

  /// Ends serving: the listener and every connection not in a handler close
  /// at once; with `bekle`, handlers already running get kapanisSuresi to
  /// send their replies.
  void durdur(std::optional<std::string> neden, bool bekle) {
    {
      std::lock_guard k(sonucKilidi);
      if (bitti) return;
      bitti = true;
      sonuc = std::move(neden);
    }
    durduruluyor = true;
    {
      std::lock_guard k(dinleyiciKilidi);
      error_code ec;
      dinleyici.close(ec);
      kabulSaati.cancel();
    }
    zamanlayici.kapat();
    kayit.kapat(bekle ? ayarlar.kapanisSuresi : std::chrono::milliseconds(0));
    {
      // Without the guard the threads end once the cut connections have
      // closed themselves; a handler still blocked finishes on its own.
      std::lock_guard k(sonucKilidi);
      calisma.reset();
    }
    havuz.durdur();
  }
};

Sunucu::Sunucu(Yonlendirici yonlendirici, SunucuAyarlari ayarlar)
    : ic_(std::make_unique<Ic>(std::move(yonlendirici), std::move(ayarlar))) {}

Sunucu::~Sunucu() {
  ic_->durdur(std::nullopt, false);
  ic_->ioc.stop();
  ic_->havuz.topla();
}

bool Sunucu::bagla(const std::string& ip, unsigned short port, std::string* hata) {
  error_code ec;
  auto adres = asio::ip::make_address_v4(ip, ec);
  if (ec) {
    if (hata) *hata = ec.message();
    return false;
  }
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
    if (hata) *hata = ec.message();
    return false;
  }
  return true;
}

unsigned short Sunucu::port() const {
  std::lock_guard k(ic_->dinleyiciKilidi);
  error_code ec;
  auto uc = ic_->dinleyici.local_endpoint(ec);
  return ec ? 0 : uc.port();
}

bool Sunucu::calistir(std::string* hata) {
  Ic& ic = *ic_;
  const auto sonuc = [&] {
    std::lock_guard k(ic.sonucKilidi);
    if (ic.sonuc && hata) *hata = *ic.sonuc;
    return !ic.sonuc;
  };
  {
    std::unique_lock k(ic.sonucKilidi);
    if (ic.bitti) {
      k.unlock();
      return sonuc();
    }
    std::lock_guard dk(ic.dinleyiciKilidi);
    if (!ic.dinleyici.is_open()) {
      if (hata) *hata = "sunucu baglanmadi";
      return false;
    }
    ic.calisma.emplace(ic.ioc.get_executor());
    ic.kabulEt();
  }
  ic.havuz.izle();
  return sonuc();
}

void Sunucu::kapat() { ic_->durdur(std::nullopt, true); }

Zamanlayici& Sunucu::zamanlayici() { return ic_->zamanlayici; }

}  // namespace http
