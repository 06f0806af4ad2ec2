// Helpers shared by the update's unit tests: a temporary folder, whole-file
// reads and writes, and the HTTPS test server's addresses.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "guncelle_istemci.h"
#include "platform.h"

namespace guncelle_test {

/// A folder of its own for one test, removed with everything in it.
class GeciciDizin {
 public:
  GeciciDizin() {
    std::random_device r;
    yol_ = std::filesystem::temp_directory_path() /
           ("tvr-guncelleme-" + std::to_string(r()) + std::to_string(r()));
    std::filesystem::create_directories(yol_);
  }
  ~GeciciDizin() {
    std::error_code e;
    std::filesystem::remove_all(yol_, e);
  }
  GeciciDizin(const GeciciDizin&) = delete;
  GeciciDizin& operator=(const GeciciDizin&) = delete;
  /// The path of `ad` inside the folder, as UTF-8 text.
  std::string operator/(const std::string& ad) const { return (yol_ / ad).string(); }

 private:
  std::filesystem::path yol_;
};

inline void dosyaYaz(const std::string& yol, const std::string& icerik) {
  std::ofstream f(yol, std::ios::binary | std::ios::trunc);
  f.write(icerik.data(), static_cast<std::streamsize>(icerik.size()));
  ASSERT_TRUE(f.good()) << yol;
}

inline std::string dosyaOku(const std::string& yol) {
  std::ifstream f(yol, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline bool varMi(const std::string& yol) { return std::filesystem::exists(yol); }

/// The test server's main address ("https://localhost:PORT"), its address
/// with an untrusted certificate, and its CONNECT proxy; empty when the
/// tests run without it (ctest starts it with tests/fikstur/https_sunucu.py).
inline std::string sunucu() { return platform::ortam("TVR_TEST_HTTPS"); }
inline std::string yabanciSunucu() { return platform::ortam("TVR_TEST_HTTPS_YABANCI"); }
inline std::string vekil() { return platform::ortam("TVR_TEST_VEKIL"); }

/// A GET through the client under test whose whole body is returned.
inline std::string hepsiniAl(const std::string& adres, int* durum = nullptr) {
  std::string govde;
  guncelle_istemci::Istemci istemci(std::chrono::seconds(30));
  guncelle_istemci::Sonuc s = istemci.al(adres, {{}, [&](const char* v, std::size_t n) {
                                                   govde.append(v, n);
                                                   return true;
                                                 }});
  if (durum) *durum = s.ulasti ? s.durum : -1;
  return govde;
}

/// A port on 127.0.0.1 whose TLS handshake never ends: each connection gets
/// the header of a 16 KiB handshake record, then one byte of it every
/// 100 ms. Every read of the client's gets something long before any
/// per-read timeout, and the record would be whole only after half an hour.
class DamlaSunucu {
 public:
  DamlaSunucu()
      : dinleyen_(ioc_, {boost::asio::ip::make_address_v4("127.0.0.1"), 0}),
        adres_("https://127.0.0.1:" + std::to_string(dinleyen_.local_endpoint().port())) {
    kabulEt();
    is_ = std::thread([this] { ioc_.run(); });
  }
  ~DamlaSunucu() {
    ioc_.stop();
    is_.join();
  }
  DamlaSunucu(const DamlaSunucu&) = delete;
  DamlaSunucu& operator=(const DamlaSunucu&) = delete;
  /// "https://127.0.0.1:PORT"; read before the server's thread starts, which
  /// alone touches the listening socket afterwards.
  const std::string& adres() const { return adres_; }

 private:
  struct Baglanti {
    explicit Baglanti(boost::asio::ip::tcp::socket s)
        : soket(std::move(s)), saat(soket.get_executor()) {}
    boost::asio::ip::tcp::socket soket;
    boost::asio::steady_timer saat;
    bool basladi = false;
  };

  void kabulEt() {
    dinleyen_.async_accept([this](boost::system::error_code h, boost::asio::ip::tcp::socket s) {
      if (h) return;
      gonder(std::make_shared<Baglanti>(std::move(s)));
      kabulEt();
    });
  }

  void gonder(std::shared_ptr<Baglanti> b) {
    // A handshake record (22) of TLS 1.2 that says 16384 bytes follow.
    static const unsigned char kayitBasi[] = {0x16, 0x03, 0x03, 0x40, 0x00};
    static const unsigned char bayt[] = {0};
    const auto veri = b->basladi ? boost::asio::buffer(bayt) : boost::asio::buffer(kayitBasi);
    b->basladi = true;
    boost::asio::async_write(b->soket, veri, [this, b](boost::system::error_code h, std::size_t) {
      if (h) return;  // the client went away
      b->saat.expires_after(std::chrono::milliseconds(100));
      b->saat.async_wait([this, b](boost::system::error_code h) {
        if (!h) gonder(b);
      });
    });
  }

  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor dinleyen_;
  const std::string adres_;
  std::thread is_;
};

/// A label no other test run uses, for the server's per-label request log.
inline std::string yeniEtiket() {
  std::random_device r;
  return std::to_string(r()) + std::to_string(r());
}

}  // namespace guncelle_test

/// Skips a test that needs the HTTPS test server when it is not running.
#define TEST_SUNUCUSU_GEREKIR()                                                                  \
  do {                                                                                           \
    if (guncelle_test::sunucu().empty())                                                         \
      GTEST_SKIP() << "TVR_TEST_HTTPS is not set: tests/fikstur/https_sunucu.py is not running"; \
  } while (0)
