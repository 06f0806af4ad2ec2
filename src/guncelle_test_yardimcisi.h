// Helpers shared by the update's unit tests: a temporary folder, whole-file
// reads and writes, and the HTTPS test server's addresses.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "http_istemci.h"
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
/// tests run without it (ctest starts it with tests/https_sunucu.py).
inline std::string sunucu() { return platform::ortam("TVR_TEST_HTTPS"); }
inline std::string yabanciSunucu() { return platform::ortam("TVR_TEST_HTTPS_YABANCI"); }
inline std::string vekil() { return platform::ortam("TVR_TEST_VEKIL"); }

/// A GET through the client under test whose whole body is returned.
inline std::string hepsiniAl(const std::string& adres, int* durum = nullptr) {
  std::string govde;
  http_istemci::Istemci istemci(std::chrono::seconds(30));
  http_istemci::Sonuc s = istemci.al(adres, {{}, [&](const char* v, std::size_t n) {
                                                govde.append(v, n);
                                                return true;
                                              }});
  if (durum) *durum = s.ulasti ? s.durum : -1;
  return govde;
}

/// A label no other test run uses, for the server's per-label request log.
inline std::string yeniEtiket() {
  std::random_device r;
  return std::to_string(r()) + std::to_string(r());
}

}  // namespace guncelle_test

/// Skips a test that needs the HTTPS test server when it is not running.
#define TEST_SUNUCUSU_GEREKIR()                                                 \
  do {                                                                          \
    if (guncelle_test::sunucu().empty())                                        \
      GTEST_SKIP() << "TVR_TEST_HTTPS is not set: tests/https_sunucu.py is not running"; \
  } while (0)
