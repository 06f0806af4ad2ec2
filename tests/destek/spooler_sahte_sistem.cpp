// The spooler of TavrinelZebraAjaniSahte: the agent over the scripted fake
// spooler, for load tests and benchmarks that must measure the agent and not
// a print server, and for proving what the agent does while a spooler hangs.
//
// The executable's entry points (sahte_ajan_posix.cpp, sahte_ajan_win32.cpp)
// hand the agent this table in place of the platform's spooler.
//
// Set from the environment when the spooler is first used:
//   TVR_SAHTE_YAZICILAR      printer names, comma-separated (default "ZDesigner GK420t")
//   TVR_SAHTE_VARSAYILAN     the system default printer (default: none)
//   TVR_SAHTE_ASKI           an entry point (e.g. "WritePrinter") whose every call hangs
//   TVR_SAHTE_ASKI_DOSYASI   ... until this file exists (unset: for ever)
//                            (while a call hangs, "<that file>.askida" exists,
//                            so a test knows the call has been reached)
//   TVR_SAHTE_ISLER          a folder that receives each finished job as is-<n>.bin;
//                            unset: the bytes are dropped
//   TVR_SAHTE_HATA           entry points whose first call fails, with a last
//                            error: "EndDocPrinter:31", comma-separated
//
// The fake records no calls here (nothing reads them) and every document; a
// process that serves for hours must not keep those, so they are dropped
// whenever no document is open.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform.h"
#include "spooler.h"
#include "spooler_sahte.h"

namespace {

using spooler::BOOL;
using spooler::DWORD;
using spooler::HANDLE;
using spooler::WCHAR;

/// How often a hung call looks for its release file.
constexpr auto askiYoklamasi = std::chrono::milliseconds(20);

std::string ortam(const char* ad, std::string_view varsayilan = {}) {
  const char* d = std::getenv(ad);
  return d ? std::string(d) : std::string(varsayilan);
}

std::vector<std::string> virgulleBol(std::string_view s) {
  std::vector<std::string> parcalar;
  while (!s.empty()) {
    auto virgul = s.find(',');
    auto parca = s.substr(0, virgul);
    if (!parca.empty()) parcalar.emplace_back(parca);
    if (virgul == std::string_view::npos) break;
    s.remove_prefix(virgul + 1);
  }
  return parcalar;
}

struct Durum {
  SahteSpooler sahte;
  const spooler::Tablo& ic = sahte.tablo();
  std::filesystem::path islerKlasoru;

  // Documents that are open, or being opened, in the fake: while there is
  // one, its records must stay (clearing them would end it).
  std::mutex kilit;
  std::size_t acilan = 0;
  std::unordered_set<HANDLE> acikBelgeler;
  std::unordered_map<HANDLE, std::string> baytlar;  // only with a jobs folder
  std::atomic<unsigned long> isNo{0};

  void kayitlariBirak() {
    if (acilan == 0 && acikBelgeler.empty()) sahte.kayitlariSil();
  }
};

Durum& durum();

/// Runs a forwarded call and then lets the fake forget what it recorded.
template <typename F>
auto birakarak(F&& cagri) {
  auto sonuc = cagri();
  DWORD hata = durum().ic.sonHata();
  {
    std::lock_guard k(durum().kilit);
    durum().kayitlariBirak();
  }
  SahteSpooler::sonHatayiAyarla(hata);
  return sonuc;
}

BOOL enumPrintersW(DWORD f, WCHAR* ad, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                   DWORD* gereken, DWORD* donen) {
  return birakarak(
      [&] { return durum().ic.EnumPrintersW(f, ad, seviye, tampon, boyut, gereken, donen); });
}

BOOL getDefaultPrinterW(WCHAR* tampon, DWORD* boyut) {
  return birakarak([&] { return durum().ic.GetDefaultPrinterW(tampon, boyut); });
}

BOOL openPrinterW(WCHAR* ad, HANDLE* h, void* varsayilanlar) {
  return birakarak([&] { return durum().ic.OpenPrinterW(ad, h, varsayilanlar); });
}

DWORD startDocPrinterW(HANDLE h, DWORD seviye, std::uint8_t* bilgi) {
  Durum& d = durum();
  {
    std::lock_guard k(d.kilit);
    ++d.acilan;
  }
  DWORD is = d.ic.StartDocPrinterW(h, seviye, bilgi);
  DWORD hata = d.ic.sonHata();
  {
    std::lock_guard k(d.kilit);
    --d.acilan;
    if (is) d.acikBelgeler.insert(h);
    if (is && !d.islerKlasoru.empty()) d.baytlar[h].clear();
    d.kayitlariBirak();
  }
  SahteSpooler::sonHatayiAyarla(hata);
  return is;
}

BOOL startPagePrinter(HANDLE h) {
  return birakarak([&] { return durum().ic.StartPagePrinter(h); });
}

BOOL writePrinter(HANDLE h, void* bayt, DWORD sayi, DWORD* yazilan) {
  Durum& d = durum();
  // The fake is told of the call but never holds the bytes.
  BOOL ok = d.ic.WritePrinter(h, bayt, 0, yazilan);
  if (!ok) return ok;
  *yazilan = sayi;
  if (!d.islerKlasoru.empty()) {
    std::lock_guard k(d.kilit);
    if (auto it = d.baytlar.find(h); it != d.baytlar.end())
      it->second.append(static_cast<const char*>(bayt), sayi);
  }
  return ok;
}

BOOL endPagePrinter(HANDLE h) {
  return birakarak([&] { return durum().ic.EndPagePrinter(h); });
}

/// Makes `bayt` the whole of the file `yol`, created or emptied. Through the
/// agent's own file layer: a C++ file stream would link the streams and the
/// locale machinery into the program, which the agent itself does without.
void dosyaYaz(const std::string& yol, std::string_view bayt) {
  if (auto f = platform::EkDosyasi::ac(yol); f && f->kes(0)) f->yaz(bayt);
}

void isiYaz(const std::filesystem::path& klasor, unsigned long no, const std::string& bayt) {
  // Written under a temporary name and renamed, so a reader never sees half a job.
  auto gecici = klasor / (".is-" + std::to_string(no) + ".yaziliyor");
  dosyaYaz(gecici.string(), bayt);
  std::error_code ec;
  std::filesystem::rename(gecici, klasor / ("is-" + std::to_string(no) + ".bin"), ec);
}

BOOL endDocPrinter(HANDLE h) {
  Durum& d = durum();
  BOOL ok = d.ic.EndDocPrinter(h);
  DWORD hata = d.ic.sonHata();
  std::string bayt;
  bool yaz = false;
  {
    std::lock_guard k(d.kilit);
    if (ok) {
      d.acikBelgeler.erase(h);
      if (auto it = d.baytlar.find(h); it != d.baytlar.end()) {
        bayt = std::move(it->second);
        d.baytlar.erase(it);
        yaz = true;
      }
    }
    d.kayitlariBirak();
  }
  if (yaz) isiYaz(d.islerKlasoru, ++d.isNo, bayt);
  SahteSpooler::sonHatayiAyarla(hata);
  return ok;
}

BOOL closePrinter(HANDLE h) {
  Durum& d = durum();
  BOOL ok = d.ic.ClosePrinter(h);
  DWORD hata = d.ic.sonHata();
  {
    std::lock_guard k(d.kilit);
    if (ok) {
      // A document left open dies with its handle.
      d.acikBelgeler.erase(h);
      d.baytlar.erase(h);
    }
    d.kayitlariBirak();
  }
  SahteSpooler::sonHatayiAyarla(hata);
  return ok;
}

BOOL getPrinterDriverW(HANDLE h, WCHAR* ortam, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                       DWORD* gereken) {
  return birakarak(
      [&] { return durum().ic.GetPrinterDriverW(h, ortam, seviye, tampon, boyut, gereken); });
}

BOOL getJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  return birakarak([&] { return durum().ic.GetJobW(h, no, seviye, tampon, boyut, gereken); });
}

BOOL setJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* kayit, DWORD komut) {
  return birakarak([&] { return durum().ic.SetJobW(h, no, seviye, kayit, komut); });
}

BOOL getPrinterW(HANDLE h, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  return birakarak([&] { return durum().ic.GetPrinterW(h, seviye, tampon, boyut, gereken); });
}

BOOL xcvDataW(HANDLE h, const WCHAR* ad, std::uint8_t* girdi, DWORD girdiBoyu, std::uint8_t* cikti,
              DWORD ciktiBoyu, DWORD* gereken, DWORD* durumu) {
  return birakarak([&] {
    return durum().ic.XcvDataW(h, ad, girdi, girdiBoyu, cikti, ciktiBoyu, gereken, durumu);
  });
}

DWORD sonHata() { return durum().ic.sonHata(); }
std::string hataMetni(DWORD kod) { return durum().ic.hataMetni(kod); }

Durum& durum() {
  // Never destroyed: request threads may still be inside a call when the process ends.
  static Durum* d = [] {
    auto* d = new Durum;
    d->sahte.cagrilariKaydet(false);  // nothing here reads them
    d->sahte.yazicilariAyarla(virgulleBol(ortam("TVR_SAHTE_YAZICILAR", "ZDesigner GK420t")));
    if (const char* v = std::getenv("TVR_SAHTE_VARSAYILAN"))
      d->sahte.varsayilaniAyarla(std::string_view(v));
    d->islerKlasoru = ortam("TVR_SAHTE_ISLER");
    for (const std::string& h : virgulleBol(ortam("TVR_SAHTE_HATA"))) {
      const auto iki = h.find(':');
      if (iki == std::string::npos) continue;
      d->sahte.basarisizOlsun(h.substr(0, iki),
                              static_cast<DWORD>(std::strtoul(h.c_str() + iki + 1, nullptr, 10)));
    }
    if (std::string aski = ortam("TVR_SAHTE_ASKI"); !aski.empty()) {
      std::string serbest = ortam("TVR_SAHTE_ASKI_DOSYASI");
      d->sahte.kancaKur(aski, [serbest] {
        std::error_code ec;
        if (!serbest.empty()) dosyaYaz(serbest + ".askida", "1");
        while (serbest.empty() || !std::filesystem::exists(serbest, ec))
          std::this_thread::sleep_for(askiYoklamasi);
      });
    }
    return d;
  }();
  return *d;
}

// Finished documents are dropped at once here, as Windows drops a sent job.
const spooler::Tablo sahteSistemTablosu = {
    enumPrintersW,
    getDefaultPrinterW,
    openPrinterW,
    startDocPrinterW,
    startPagePrinter,
    writePrinter,
    endPagePrinter,
    endDocPrinter,
    closePrinter,
    getPrinterDriverW,
    getJobW,
    setJobW,
    getPrinterW,
    xcvDataW,
    sonHata,
    hataMetni,
    /*bitenIsleriTutar=*/false,
};

}  // namespace

const spooler::Tablo& ortamdanSahteSpooler() {
  durum();
  return sahteSistemTablosu;
}
