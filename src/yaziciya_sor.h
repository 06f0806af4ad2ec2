// Asking a label printer on its raw TCP port: where the spooler says it
// prints, the exchange itself (bounded in time), and the rule that one
// printer is asked by one request at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "spooler.h"
#include "yazici_sorgusu.h"

/// Where printer `ad` may be asked, or why not.
struct SorguHedefi {
  std::optional<TcpAdresi> adres;
  /// "dil-bilinmiyor" (neither its name nor its driver's is a Zebra's) or
  /// "tcp-degil" (the spooler names no raw TCP port for it); empty with an
  /// address.
  std::string neden;
};

/// Reads the printer's port and driver from the spooler (GetPrinterW level
/// 2), then the port's configuration from its monitor ("GetConfigInfo" on
/// ",XcvPort <port>"). Any failure on the way is "tcp-degil": the address
/// comes from the spooler's configuration or not at all.
SorguHedefi sorguHedefi(const std::string& ad, const spooler::Tablo& s);

/// The exchange's time limits.
struct SorguSureleri {
  std::chrono::milliseconds baglanma{1000};
  std::chrono::milliseconds toplam{2000};
  /// After an ~HQES that named an error, how long ~HS still has to answer:
  /// some models stay silent then.
  std::chrono::milliseconds hataSonrasi{300};
};

/// Connects to `a`, sends durumKomutlari, reads until the replies' framing
/// is complete or the time is up, and closes. Runs on its own io_context on
/// the calling thread (a handler thread, never the event loop). No
/// connection: "baglanilamadi"; connected but no whole reply: "cevap-yok".
YaziciSozu yaziciyaSor(const TcpAdresi& a, SorguSureleri sureler = {});

/// One query per printer at a time, a few in all. A request for a printer
/// already being asked waits for that query and shares its answer; beyond
/// `enFazla` queries in flight, a request is answered at once as not asked
/// ("cevap-yok"). What each printer says is logged when it changes.
class YaziciSorgulari {
 public:
  using Sorgu = std::function<YaziciSozu(const TcpAdresi&)>;
  static constexpr std::size_t varsayilanSinir = 4;

  explicit YaziciSorgulari(
      Sorgu sorgu = [](const TcpAdresi& a) { return yaziciyaSor(a); },
      std::size_t enFazla = varsayilanSinir);
  YaziciSorgulari(const YaziciSorgulari&) = delete;
  YaziciSorgulari& operator=(const YaziciSorgulari&) = delete;

  /// Replaces the exchange (tests); only before the first request.
  void sorguKoy(Sorgu sorgu) { sorgu_ = std::move(sorgu); }

  /// The word of printer `yazici` at `adres`.
  YaziciSozu sor(const std::string& yazici, const TcpAdresi& adres);

 private:
  struct Bekleyen {
    bool bitti = false;
    YaziciSozu soz;
  };
  void logla(const std::string& yazici, const YaziciSozu& soz);

  Sorgu sorgu_;
  std::size_t enFazla_;
  std::mutex kilit_;
  std::condition_variable bitti_;
  std::map<std::string, std::shared_ptr<Bekleyen>> suruyor_;  // by address
  std::map<std::string, std::string> sonSozler_;              // by printer, for the log
};
