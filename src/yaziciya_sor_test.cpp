#include "yaziciya_sor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "log.h"
#include "log_yakalayici.h"
#include "spooler_sahte.h"

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

std::string cerceve(std::string_view metin) {
  std::string s(1, '\x02');
  s += metin;
  s += "\x03\r\n";
  return s;
}

std::string hqes(std::string_view hatalar) {
  return cerceve("\r\nPRINTER STATUS\r\n   ERRORS:         " + std::string(hatalar) +
                 "\r\n   WARNINGS:       0 00000000 00000000\r\n");
}

const std::string hazirHs = cerceve("030,0,0,1218,002,0,0,0,000,0,0,0") +
                            cerceve("000,0,0,0,0,2,6,0,00000000,1,000") + cerceve("1234,0");

/// A printer on a loopback port that serves one connection as `cevapla`
/// says: it gets what the agent sent so far and the socket.
class DenemeYazicisi {
 public:
  using Cevapla = std::function<void(tcp::socket&)>;
  explicit DenemeYazicisi(Cevapla cevapla)
      : dinleyici_(ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    port_ = dinleyici_.local_endpoint().port();
    is_ = std::thread([this, cevapla = std::move(cevapla)] {
      boost::system::error_code ec;
      tcp::socket s(ioc_);
      dinleyici_.accept(s, ec);
      if (ec) return;
      // The agent's commands come first, whole.
      std::string gelen(durumKomutlari.size(), '\0');
      asio::read(s, asio::buffer(gelen), ec);
      {
        std::lock_guard k(kilit_);
        gelen_ = gelen;
      }
      if (!ec) cevapla(s);
      // Held open until the agent closes it: a real printer never hangs up first.
      char c;
      while (!ec) s.read_some(asio::buffer(&c, 1), ec);
    });
  }
  ~DenemeYazicisi() {
    boost::system::error_code ec;
    dinleyici_.close(ec);
    is_.join();
  }
  TcpAdresi adres() const { return {"127.0.0.1", port_}; }
  std::string gelen() {
    std::lock_guard k(kilit_);
    return gelen_;
  }

 private:
  asio::io_context ioc_;
  tcp::acceptor dinleyici_;
  std::uint16_t port_;
  std::thread is_;
  std::mutex kilit_;
  std::string gelen_;
};

void yaz(tcp::socket& s, std::string_view b) {
  boost::system::error_code ec;
  asio::write(s, asio::buffer(b.data(), b.size()), ec);
}

// Short limits: the rule, not the figures, is what is tried.
constexpr SorguSureleri kisa{std::chrono::milliseconds(500), std::chrono::milliseconds(700),
                             std::chrono::milliseconds(100)};

TEST(YaziciyaSor, ReadsTheRepliesWithinItsLimits) {
  YaziciSozu hazir;
  hazir.soruldu = true;
  hazir.durum = "hazir";
  hazir.bekleyenEtiket = 2;
  YaziciSozu kagitBitti;
  kagitBitti.soruldu = true;
  kagitBitti.durum = "hata";
  kagitBitti.nedenler = {"kagit-bitti"};
  YaziciSozu cevapYok;
  cevapYok.soruldu = true;
  cevapYok.nedenler = {"cevap-yok"};

  struct Durum {
    const char* ad;
    DenemeYazicisi::Cevapla cevapla;
    YaziciSozu beklenen;
  };
  const Durum durumlar[] = {
      {"hazir", [](tcp::socket& s) { yaz(s, hqes("0 00000000 00000000") + hazirHs); }, hazir},
      {"parca parca",
       [](tcp::socket& s) {
         const std::string hepsi = hqes("0 00000000 00000000") + hazirHs;
         for (std::size_t i = 0; i < hepsi.size(); i += 7) {
           yaz(s, std::string_view(hepsi).substr(i, 7));
           std::this_thread::sleep_for(std::chrono::milliseconds(2));
         }
       },
       hazir},
      // ~HS stays silent after an error: the error stands.
      {"kagit bitti, ~HS sessiz", [](tcp::socket& s) { yaz(s, hqes("1 00000000 00000001")); },
       kagitBitti},
      {"sessiz", [](tcp::socket&) {}, cevapYok},
      {"yarim",
       [](tcp::socket& s) {
         yaz(s, hqes("0 00000000 00000000") +
                    "\x02"
                    "030,0");
       },
       cevapYok},
      {"kapatir", [](tcp::socket& s) { s.close(); }, cevapYok},
      {"cop", [](tcp::socket& s) { yaz(s, "ERROR\r\n"); }, cevapYok},
      {"sonu gelmeyen", [](tcp::socket& s) { yaz(s, std::string(cevapSiniri + 100, '\n')); },
       cevapYok},
  };
  for (const auto& d : durumlar) {
    DenemeYazicisi y(d.cevapla);
    EXPECT_EQ(yaziciyaSor(y.adres(), kisa), d.beklenen) << d.ad;
    EXPECT_EQ(y.gelen(), "~HQES~HS") << d.ad;
  }

  // Nobody listens: not asked.
  std::uint16_t bosPort;
  {
    asio::io_context ioc;
    tcp::acceptor a(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    bosPort = a.local_endpoint().port();
  }
  EXPECT_EQ(yaziciyaSor({"127.0.0.1", bosPort}, kisa), sorulmadi("baglanilamadi"));
}

/// A scripted exchange that holds every query until the test lets it go.
struct TutulanSorgu {
  std::mutex kilit;
  std::condition_variable degisti;
  int baslayan = 0;
  bool birak = false;
  std::vector<TcpAdresi> sorulanlar;
  YaziciSozu soz = sorulmadi("baglanilamadi");

  YaziciSozu operator()(const TcpAdresi& a) {
    std::unique_lock k(kilit);
    ++baslayan;
    sorulanlar.push_back(a);
    degisti.notify_all();
    degisti.wait(k, [&] { return birak; });
    return soz;
  }
  void bekle(int n) {
    std::unique_lock k(kilit);
    degisti.wait(k, [&] { return baslayan >= n; });
  }
  void birakHepsini() {
    std::lock_guard k(kilit);
    birak = true;
    degisti.notify_all();
  }
};

TEST(YaziciSorgulari, OnePrinterSharesOneQuery) {
  TutulanSorgu t;
  t.soz.soruldu = true;
  t.soz.durum = "duraklatildi";
  t.soz.nedenler = {"duraklatildi"};
  YaziciSorgulari q([&](const TcpAdresi& a) { return t(a); }, 2);
  const TcpAdresi depo{"10.0.0.9", 9100}, kargo{"10.0.0.10", 9100}, ucuncu{"10.0.0.11", 9100};

  std::vector<YaziciSozu> sozler(3);
  std::thread ilk([&] { sozler[0] = q.sor("Depo Zebra", depo); });
  t.bekle(1);
  // Same printer (even under another queue's name): shares the first query.
  // With both places taken, a request that did not share would be refused
  // at once ("cevap-yok") rather than get the first query's word.
  std::atomic<bool> ikinciSoruyor{false};
  std::thread ikinci([&] {
    ikinciSoruyor = true;
    sozler[1] = q.sor("Depo Zebra 2", depo);
  });
  std::thread baska([&] { sozler[2] = q.sor("Kargo Zebra", kargo); });
  t.bekle(2);
  // Two in flight, the bound: a third printer is not asked now.
  EXPECT_EQ(q.sor("Ucuncu Zebra", ucuncu), sorulmadi("cevap-yok"));
  while (!ikinciSoruyor) std::this_thread::yield();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  t.birakHepsini();
  ilk.join();
  ikinci.join();
  baska.join();
  for (const auto& s : sozler) EXPECT_EQ(s, t.soz);
  // The second request, had its thread come only after the first query
  // ended (a loaded machine), asked anew: never more than that.
  ASSERT_GE(t.sorulanlar.size(), 2u);
  ASSERT_LE(t.sorulanlar.size(), 3u);
  EXPECT_EQ(t.sorulanlar[0], depo);
  EXPECT_EQ(t.sorulanlar[1], kargo);
  if (t.sorulanlar.size() == 3) EXPECT_EQ(t.sorulanlar[2], depo);
  // Done: the same printer is asked anew.
  const std::size_t once = t.sorulanlar.size();
  EXPECT_EQ(q.sor("Depo Zebra", depo), t.soz);
  EXPECT_EQ(t.sorulanlar.size(), once + 1);
}

TEST(YaziciSorgulari, APrintersWordIsLoggedOnceEachTimeItChanges) {
  LogYakalayici log;
  YaziciSozu soz = sorulmadi("baglanilamadi");
  YaziciSorgulari q([&](const TcpAdresi&) { return soz; });
  const TcpAdresi a{"10.0.0.9", 9100};
  q.sor("Depo", a);
  q.sor("Depo", a);
  soz.soruldu = true;
  soz.nedenSorulmadi.clear();
  soz.durum = "hata";
  soz.nedenler = {"kagit-bitti", "kapak-acik"};
  q.sor("Depo", a);
  q.sor("Depo", a);
  q.sor("Kargo", a);
  log.birak();
  const std::vector<std::string> beklenen = {
      "yazici Depo diyor: sorulmadi baglanilamadi",
      "yazici Depo diyor: hata (kagit-bitti, kapak-acik)",
      "yazici Kargo diyor: hata (kagit-bitti, kapak-acik)",
  };
  std::vector<std::string> satirlar;
  for (std::string m : log.mesajlar()) {
    if (m.ends_with('\n')) m.pop_back();
    satirlar.push_back(std::move(m));
  }
  EXPECT_EQ(satirlar, beklenen);
}

TEST(SorguHedefi, DecidesByThePrintersNameDriverAndPort) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"ZDesigner GK420d", "Etiket-1", "Ofis Lazer", "Depo"});
  spooler::PortVerisi1 p{};
  p.dwVersion = 1;
  p.dwProtocol = spooler::hamTcp;
  p.cbSize = sizeof p;
  const std::u16string makine = u"etiket-1.depo.local";
  std::copy(makine.begin(), makine.end(), p.sztHostAddress);
  p.dwPortNumber = 6101;
  spooler::PortVerisi1 yalnizIp = p;
  std::fill(std::begin(yalnizIp.sztHostAddress), std::end(yalnizIp.sztHostAddress), u'\0');
  const std::u16string ip = u"10.0.0.7";
  std::copy(ip.begin(), ip.end(), yalnizIp.sztIPAddress);
  yalnizIp.dwPortNumber = 9100;
  sahte.portVerisiAyarla("IP_1", p);
  sahte.portVerisiAyarla("IP_2", yalnizIp);
  sahte.portAyarla("ZDesigner GK420d", "IP_1", "Generic / Text Only");
  sahte.portAyarla("Etiket-1", "IP_2", "ZDesigner ZD420-203dpi ZPL");
  sahte.portAyarla("Ofis Lazer", "IP_1", "HP LaserJet Pro M404");
  sahte.portAyarla("Depo", "", "ZDesigner ZD420-203dpi ZPL");

  const auto h1 = sorguHedefi("ZDesigner GK420d", sahte.tablo());
  EXPECT_EQ(h1.adres, (TcpAdresi{"etiket-1.depo.local", 6101}));
  EXPECT_EQ(h1.neden, "");
  EXPECT_EQ(sorguHedefi("Etiket-1", sahte.tablo()).adres, (TcpAdresi{"10.0.0.7", 9100}));
  EXPECT_EQ(sorguHedefi("Ofis Lazer", sahte.tablo()).neden, "dil-bilinmiyor");
  EXPECT_EQ(sorguHedefi("Depo", sahte.tablo()).neden, "tcp-degil");
  EXPECT_EQ(sorguHedefi("Yok Zebra", sahte.tablo()).neden, "tcp-degil");
  EXPECT_EQ(sahte.acikTutamaclar(), 0);

  // The exchange with the port's monitor, as the spooler sees it.
  sahte.kayitlariSil();
  sorguHedefi("ZDesigner GK420d", sahte.tablo());
  const std::vector<std::string> beklenen = {
      "OpenPrinterW(\"ZDesigner GK420d\", null)",
      "GetPrinterW(h7, 2, null, 0)",
      "GetPrinterW(h7, 2, tampon, " +
          std::to_string(sizeof(spooler::YaziciKaydi2) +
                         2 * (17 + 5 + 20)) +  // the three names with their NULs
          ")",
      "ClosePrinter(h7)",
      "OpenPrinterW(\",XcvPort IP_1\", null)",
      "XcvDataW(h8, \"GetConfigInfo\", 132, 964)",
      "ClosePrinter(h8)",
  };
  EXPECT_EQ(sahte.cagriMetinleri(), beklenen);
}

}  // namespace
