// Idempotency-Key: a print sent again with the key of a print that reached
// the spooler (sent, or left with the spooler in a state nobody knows yet)
// gets that print's reply and prints nothing. The web
// application retries when a reply is lost (a fetch that timed out while
// the spooler was slow); without this the retry is a second label.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

/// Is the header's value a key: 1 to 255 visible ASCII characters?
bool tekrarAnahtariGecerli(std::string_view anahtar);

class TekrarTablosu {
 public:
  using Saat = std::chrono::steady_clock;
  /// The request a key was first used with: its path, the printer as sent
  /// and its body, hashed together.
  using Parmakizi = std::array<unsigned char, 32>;

  /// How long a key is kept, and how many at most (the oldest go first).
  static constexpr std::chrono::hours omur{24};
  static constexpr std::size_t sinir = 1024;

  /// What the table says of a request that carries a key.
  enum class Karar {
    yeni,        ///< go on and print; call bitir() afterwards
    tekrar,      ///< the same request was printed: answer `cevap`
    baskaIstek,  ///< the key was used with another request
    suruyor,     ///< the key's first request is still at the spooler
  };
  struct Sonuc {
    Karar karar;
    std::string cevap;     ///< the stored reply body, for `tekrar`
    std::string yazici;    ///< the printer of the stored reply, for the log
    std::size_t bayt = 0;  ///< its byte count, for the log
    unsigned durum = 200;  ///< the stored reply's status, for `tekrar`
  };

  /// Looks the key up; a new key is reserved until bitir() is called for it.
  Sonuc basla(const std::string& anahtar, const Parmakizi& parmakizi, Saat::time_point simdi);
  /// Ends a reserved key: with the reply of a print that reached the
  /// spooler (`sakla`) it is kept with that reply and its status, otherwise
  /// forgotten so that a retry tries again.
  void bitir(const std::string& anahtar, bool sakla, std::string cevap, std::string yazici,
             std::size_t bayt, Saat::time_point simdi, unsigned durum = 200);

  /// Keys kept or reserved now.
  std::size_t boyut() const;

 private:
  struct Giris {
    Parmakizi parmakizi;
    bool suruyor = true;
    Saat::time_point zaman;
    std::string cevap;
    std::string yazici;
    std::size_t bayt = 0;
    unsigned durum = 200;
  };

  /// Drops expired keys and, past the bound, the oldest kept ones.
  void temizle(Saat::time_point simdi);

  mutable std::mutex kilit_;
  std::unordered_map<std::string, Giris> girisler_;
  /// Kept keys (not reserved ones) in the order they were kept, with when.
  std::deque<std::pair<std::string, Saat::time_point>> sira_;
};
