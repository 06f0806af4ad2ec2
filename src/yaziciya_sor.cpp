#include "yaziciya_sor.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include "log.h"
#include "spooler_tamponu.h"
#include "utf16.h"
#include "yazici_windows.h"

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

/// GetPrinterW level 2 on an open handle, with its texts (at most 1 MiB);
/// no answer on failure.
spooler::Tampon<std::uint8_t> yaziciKaydi(spooler::HANDLE h, const spooler::Tablo& s) {
  return spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, spooler::DWORD boyut, spooler::DWORD* gereken) {
        return s.GetPrinterW(h, 2, t, boyut, gereken);
      },
      sizeof(spooler::YaziciKaydi2), nullptr, 0, 1u << 20);
}

/// The port's raw TCP address as its monitor gives it; nothing otherwise.
std::optional<TcpAdresi> portAdresi(const std::u16string& port, const spooler::Tablo& s) {
  std::u16string ad(spooler::xcvPortOnEki);
  ad += port;
  spooler::HANDLE h = nullptr;
  if (!s.OpenPrinterW(ad.data(), &h, nullptr)) return std::nullopt;
  spooler::AyarBilgisi1 girdi{};
  // The name, cut to leave its NUL (a Standard TCP/IP port's is far shorter).
  std::copy_n(port.begin(), std::min(port.size(), std::size(girdi.sztPortName) - 1),
              girdi.sztPortName);
  girdi.dwVersion = 1;
  spooler::PortVerisi1 p{};
  spooler::DWORD gereken = 0, durum = 0;
  const bool tamam =
      s.XcvDataW(h, u"GetConfigInfo", reinterpret_cast<std::uint8_t*>(&girdi), sizeof girdi,
                 reinterpret_cast<std::uint8_t*>(&p), sizeof p, &gereken, &durum) &&
      durum == spooler::hata::yok;
  s.ClosePrinter(h);
  if (!tamam || p.dwProtocol != spooler::hamTcp) return std::nullopt;
  TcpAdresi a;
  a.makine = u8(p.sztHostAddress, std::size(p.sztHostAddress));
  if (a.makine.empty()) a.makine = u8(p.sztIPAddress, std::size(p.sztIPAddress));
  if (a.makine.empty() || p.dwPortNumber == 0 || p.dwPortNumber > 65535) return std::nullopt;
  a.port = static_cast<std::uint16_t>(p.dwPortNumber);
  return a;
}

}  // namespace

SorguHedefi sorguHedefi(const std::string& ad, const spooler::Tablo& s) {
  SorguHedefi hedef{std::nullopt, "tcp-degil"};
  auto ad16 = u16(ad);
  spooler::HANDLE h = nullptr;
  if (!ad16 || !s.OpenPrinterW(ad16.get(), &h, nullptr)) return hedef;
  const auto tampon = yaziciKaydi(h, s);
  s.ClosePrinter(h);
  if (!tampon) return hedef;
  spooler::YaziciKaydi2 kayit;
  std::memcpy(&kayit, tampon.veri, sizeof kayit);
  const std::size_t enFazla = tampon.boy / sizeof(spooler::WCHAR);
  const std::string surucu = kayit.pDriverName ? u8(kayit.pDriverName, enFazla) : std::string();
  // The language first: a printer of another language is never even
  // looked up at its port.
  if (!dilBilinir(ad, surucu)) return {std::nullopt, "dil-bilinmiyor"};
  if (!kayit.pPortName) return hedef;
  std::u16string port;
  for (const spooler::WCHAR* p = kayit.pPortName; *p && port.size() < enFazla; ++p) port += *p;
  if (auto a = portAdresi(port, s)) return {std::move(a), {}};
  return hedef;
}

namespace {

/// One exchange on its own io_context.
class Sorgu {
 public:
  Sorgu(const TcpAdresi& a, SorguSureleri sureler)
      : adres_(a), sureler_(sureler), soket_(ioc_), sure_(ioc_), cozucu_(ioc_) {}

  YaziciSozu calistir() {
    bitis_ = std::chrono::steady_clock::now() + sureler_.toplam;
    sure_.expires_at(std::chrono::steady_clock::now() + sureler_.baglanma);
    sure_.async_wait([this](boost::system::error_code ec) {
      if (!ec) zamanDoldu();
    });
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(adres_.makine, ec);
    if (!ec) {
      baglan(tcp::resolver::results_type::create(tcp::endpoint(ip, adres_.port), adres_.makine,
                                                 std::to_string(adres_.port)));
    } else {
      cozucu_.async_resolve(adres_.makine, std::to_string(adres_.port),
                            [this](boost::system::error_code e, tcp::resolver::results_type r) {
                              if (e || bitti_) return bitir();
                              baglan(r);
                            });
    }
    ioc_.run();
    if (!baglandi_) return sorulmadi("baglanilamadi");
    return sozuCikar(durumCevabiniCoz(okunan_));
  }

 private:
  void baglan(const tcp::resolver::results_type& r) {
    asio::async_connect(soket_, r, [this](boost::system::error_code ec, const tcp::endpoint&) {
      if (ec || bitti_) return bitir();
      baglandi_ = true;
      sure_.expires_at(bitis_);
      sure_.async_wait([this](boost::system::error_code e) {
        if (!e) zamanDoldu();
      });
      asio::async_write(soket_, asio::buffer(durumKomutlari.data(), durumKomutlari.size()),
                        [this](boost::system::error_code e, std::size_t) {
                          if (e) return bitir();
                          oku();
                        });
    });
  }

  void oku() {
    soket_.async_read_some(
        asio::buffer(parca_), [this](boost::system::error_code ec, std::size_t n) {
          okunan_.append(parca_.data(), std::min(n, cevapSiniri + 1 - okunan_.size()));
          const DurumCevabi c = durumCevabiniCoz(okunan_);
          if (ec || c.tamam() || okunan_.size() > cevapSiniri) return bitir();
          if (c.hqes && c.hataVar && !kisaldi_) {
            // The error is known; ~HS gets a short while, then the error stands.
            kisaldi_ = true;
            const auto son = std::chrono::steady_clock::now() + sureler_.hataSonrasi;
            if (son < bitis_) {
              bitis_ = son;
              sure_.expires_at(bitis_);
              sure_.async_wait([this](boost::system::error_code e) {
                if (!e) zamanDoldu();
              });
            }
          }
          oku();
        });
  }

  void zamanDoldu() { bitir(); }

  void bitir() {
    if (bitti_) return;
    bitti_ = true;
    boost::system::error_code ec;
    soket_.close(ec);
    sure_.cancel();
    cozucu_.cancel();
  }

  TcpAdresi adres_;
  SorguSureleri sureler_;
  asio::io_context ioc_;
  tcp::socket soket_;
  asio::steady_timer sure_;
  tcp::resolver cozucu_;
  std::chrono::steady_clock::time_point bitis_;
  std::array<char, 512> parca_{};
  std::string okunan_;
  bool baglandi_ = false;
  bool kisaldi_ = false;
  bool bitti_ = false;
};

std::string anahtar(const TcpAdresi& a) { return a.makine + "\n" + std::to_string(a.port); }

/// What the log says of a word: its state and its reasons.
std::string ozet(const YaziciSozu& s) {
  std::string o = s.soruldu ? s.durum : "sorulmadi " + s.nedenSorulmadi;
  for (const auto& n : s.nedenler) o += (&n == &s.nedenler.front() ? " (" : ", ") + n;
  if (!s.nedenler.empty()) o += ')';
  return o;
}

}  // namespace

YaziciSozu yaziciyaSor(const TcpAdresi& a, SorguSureleri sureler) {
  Sorgu s(a, sureler);
  return s.calistir();
}

YaziciSorgulari::YaziciSorgulari(Sorgu sorgu, std::size_t enFazla)
    : sorgu_(std::move(sorgu)), enFazla_(enFazla) {}

YaziciSozu YaziciSorgulari::sor(const std::string& yazici, const TcpAdresi& adres) {
  const std::string k = anahtar(adres);
  std::unique_lock kilit(kilit_);
  YaziciSozu soz;
  if (auto it = suruyor_.find(k); it != suruyor_.end()) {
    const std::shared_ptr<Bekleyen> b = it->second;
    bitti_.wait(kilit, [&] { return b->bitti; });
    soz = b->soz;
  } else if (suruyor_.size() >= enFazla_) {
    return sorulmadi("cevap-yok");
  } else {
    auto b = std::make_shared<Bekleyen>();
    suruyor_.emplace(k, b);
    kilit.unlock();
    try {
      soz = sorgu_(adres);
    } catch (...) {
      soz = sorulmadi("baglanilamadi");
    }
    kilit.lock();
    b->soz = soz;
    b->bitti = true;
    suruyor_.erase(k);
    bitti_.notify_all();
  }
  logla(yazici, soz);
  return soz;
}

void YaziciSorgulari::logla(const std::string& yazici, const YaziciSozu& soz) {
  // Under the lock: two answers for one printer are compared in turn.
  std::string o = ozet(soz);
  auto [it, yeni] = sonSozler_.try_emplace(yazici);
  if (!yeni && it->second == o) return;
  std::string satir = logSatirBasi(yazici.size() + o.size() + 24);
  satir += "yazici ";
  logKacisiEkle(satir, yazici);
  satir += " diyor: ";
  logKacisiEkle(satir, o);
  it->second = std::move(o);
  logSatirYaz(std::move(satir));
}
