// The Windows spooler: winspool.drv, loaded on the first call of any entry
// point, each entry point looked up on its own first call. Request threads
// may make their first calls at the same moment, so each binding happens
// under its own once-flag and then stays for the life of the process.
#include <windows.h>

#include <mutex>

#include "metin.h"
#include "metin_win32.h"
#include "spooler.h"

namespace {

using spooler::BOOL;
using spooler::DWORD;
using spooler::HANDLE;
using spooler::WCHAR;

HMODULE winspool() {
  static std::once_flag bayrak;
  static HMODULE modul = nullptr;
  // From System32 only: the program's own folder is writable by its user,
  // and a winspool.drv dropped there must never be loaded.
  std::call_once(bayrak, [] {
    modul = LoadLibraryExW(L"winspool.drv", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  });
  return modul;
}

/// One entry point of winspool.drv, bound on its first use.
template <typename Islev>
class Giris {
 public:
  explicit constexpr Giris(const char* ad) : ad_(ad) {}

  /// The bound function; null (with the last error of the failed lookup) when
  /// the library or the entry point is missing.
  Islev islev() {
    std::call_once(bayrak_, [this] {
      HMODULE m = winspool();
      if (!m) {
        hata_ = GetLastError();
        return;
      }
      // The table's types spell WCHAR as char16_t; the ABI is the same.
      islev_ = reinterpret_cast<Islev>(reinterpret_cast<void (*)()>(GetProcAddress(m, ad_)));
      if (!islev_) hata_ = GetLastError();
    });
    if (!islev_) SetLastError(hata_);
    return islev_;
  }

 private:
  const char* ad_;
  std::once_flag bayrak_;
  Islev islev_ = nullptr;
  DWORD hata_ = 0;
};

using Tablo = spooler::Tablo;
Giris<decltype(Tablo::EnumPrintersW)> enumPrinters{"EnumPrintersW"};
Giris<decltype(Tablo::GetDefaultPrinterW)> getDefaultPrinter{"GetDefaultPrinterW"};
Giris<decltype(Tablo::OpenPrinterW)> openPrinter{"OpenPrinterW"};
Giris<decltype(Tablo::StartDocPrinterW)> startDocPrinter{"StartDocPrinterW"};
Giris<decltype(Tablo::StartPagePrinter)> startPagePrinter{"StartPagePrinter"};
Giris<decltype(Tablo::WritePrinter)> writePrinter{"WritePrinter"};
Giris<decltype(Tablo::EndPagePrinter)> endPagePrinter{"EndPagePrinter"};
Giris<decltype(Tablo::EndDocPrinter)> endDocPrinter{"EndDocPrinter"};
Giris<decltype(Tablo::ClosePrinter)> closePrinter{"ClosePrinter"};
Giris<decltype(Tablo::GetPrinterDriverW)> getPrinterDriver{"GetPrinterDriverW"};
Giris<decltype(Tablo::GetJobW)> getJob{"GetJobW"};
Giris<decltype(Tablo::SetJobW)> setJob{"SetJobW"};
Giris<decltype(Tablo::GetPrinterW)> getPrinter{"GetPrinterW"};
Giris<decltype(Tablo::XcvDataW)> xcvData{"XcvDataW"};

BOOL enumPrintersW(DWORD bayraklar, WCHAR* ad, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                   DWORD* gereken, DWORD* donen) {
  auto f = enumPrinters.islev();
  return f ? f(bayraklar, ad, seviye, tampon, boyut, gereken, donen) : 0;
}
BOOL getDefaultPrinterW(WCHAR* tampon, DWORD* boyut) {
  auto f = getDefaultPrinter.islev();
  return f ? f(tampon, boyut) : 0;
}
BOOL openPrinterW(WCHAR* ad, HANDLE* tutamac, void* varsayilanlar) {
  // winspool opens the local print server for a null name; the agent only
  // ever opens printers, so here, as in the CUPS layer and the fake, a null
  // name is an invalid printer name.
  if (!ad) {
    SetLastError(ERROR_INVALID_PRINTER_NAME);
    return 0;
  }
  auto f = openPrinter.islev();
  return f ? f(ad, tutamac, varsayilanlar) : 0;
}
DWORD startDocPrinterW(HANDLE h, DWORD seviye, std::uint8_t* bilgi) {
  auto f = startDocPrinter.islev();
  return f ? f(h, seviye, bilgi) : 0;
}
BOOL startPagePrinterW(HANDLE h) {
  auto f = startPagePrinter.islev();
  return f ? f(h) : 0;
}
BOOL writePrinterW(HANDLE h, void* bayt, DWORD sayi, DWORD* yazilan) {
  auto f = writePrinter.islev();
  return f ? f(h, bayt, sayi, yazilan) : 0;
}
BOOL endPagePrinterW(HANDLE h) {
  auto f = endPagePrinter.islev();
  return f ? f(h) : 0;
}
BOOL endDocPrinterW(HANDLE h) {
  auto f = endDocPrinter.islev();
  return f ? f(h) : 0;
}
BOOL closePrinterW(HANDLE h) {
  auto f = closePrinter.islev();
  return f ? f(h) : 0;
}

BOOL getPrinterDriverW(HANDLE h, WCHAR* ortam, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                       DWORD* gereken) {
  auto f = getPrinterDriver.islev();
  return f ? f(h, ortam, seviye, tampon, boyut, gereken) : 0;
}
BOOL getJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  auto f = getJob.islev();
  return f ? f(h, no, seviye, tampon, boyut, gereken) : 0;
}
BOOL setJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* kayit, DWORD komut) {
  auto f = setJob.islev();
  return f ? f(h, no, seviye, kayit, komut) : 0;
}
BOOL getPrinterW(HANDLE h, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  auto f = getPrinter.islev();
  return f ? f(h, seviye, tampon, boyut, gereken) : 0;
}

BOOL xcvDataW(HANDLE h, const WCHAR* ad, std::uint8_t* girdi, DWORD girdiBoyu, std::uint8_t* cikti,
              DWORD ciktiBoyu, DWORD* gereken, DWORD* durum) {
  auto f = xcvData.islev();
  return f ? f(h, ad, girdi, girdiBoyu, cikti, ciktiBoyu, gereken, durum) : 0;
}

DWORD sonHata() { return GetLastError(); }

// The spooler's texts are asked for in English first: a page that shows them
// reads the same on every machine.
std::string hataMetni(DWORD kod) {
  if (kod == ERROR_SUCCESS) return metin::nedenYok;
  std::string m = metin::formatMesaji(kod, nullptr, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  return m.empty() ? metin::metniYokHata(kod) : m;
}

const Tablo winspoolTablosu = {
    enumPrintersW,
    getDefaultPrinterW,
    openPrinterW,
    startDocPrinterW,
    startPagePrinterW,
    writePrinterW,
    endPagePrinterW,
    endDocPrinterW,
    closePrinterW,
    getPrinterDriverW,
    getJobW,
    setJobW,
    getPrinterW,
    xcvDataW,
    sonHata,
    hataMetni,
    // A job leaves the Windows queue as soon as its bytes went to the port.
    /*bitenIsleriTutar=*/false,
};

}  // namespace

const spooler::Tablo& spooler::sistem() { return winspoolTablosu; }
