// The download file on Windows: the update brings a Windows program.
#include <windows.h>

#include <algorithm>

#include "indirme_dosyasi.h"
#include "metin_win32.h"

namespace indirme {

const char* const sunucuDosyasi = "TavrinelZebraAjani.exe";
const std::string_view programBasi("MZ", 2);

namespace {

using metin::genis;
using metin::sistemMesaji;

HANDLE tanitici(std::intptr_t t) { return reinterpret_cast<HANDLE>(t); }

}  // namespace

std::optional<Dosya> Dosya::olustur(const std::string& yol, std::string* hata) {
  // Shared for reading: the tests that follow read the file back through a
  // handle of their own. Not for deleting: a second copy's removal of
  // leftover side files must fail on a download in progress.
  HANDLE h = ::CreateFileW(genis(yol).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                           nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD kod = ::GetLastError();
    if (hata) *hata = "CreateFile " + yol + ": " + sistemMesaji(kod);
    return std::nullopt;
  }
  return Dosya(reinterpret_cast<std::intptr_t>(h));
}

Dosya::Dosya(Dosya&& o) noexcept : tutucu_(o.tutucu_) { o.tutucu_ = 0; }

Dosya& Dosya::operator=(Dosya&& o) noexcept {
  if (this != &o) {
    kapat();
    tutucu_ = o.tutucu_;
    o.tutucu_ = 0;
  }
  return *this;
}

Dosya::~Dosya() { kapat(); }

bool Dosya::yaz(const char* veri, std::size_t uzunluk) {
  while (uzunluk > 0) {
    const DWORD parca = static_cast<DWORD>(std::min<std::size_t>(uzunluk, 1u << 30));
    DWORD yazilan = 0;
    if (!::WriteFile(tanitici(tutucu_), veri, parca, &yazilan, nullptr) || yazilan == 0)
      return false;
    veri += yazilan;
    uzunluk -= yazilan;
  }
  return true;
}

bool Dosya::diskeYaz() { return tutucu_ && ::FlushFileBuffers(tanitici(tutucu_)); }

void Dosya::kapat() {
  if (tutucu_) ::CloseHandle(tanitici(tutucu_));
  tutucu_ = 0;
}

bool parcaParcaOku(const std::string& yol,
                   const std::function<bool(const char*, std::size_t)>& parca) {
  HANDLE h = ::CreateFileW(genis(yol).c_str(), GENERIC_READ,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  static constexpr DWORD tamponBoyu = 64 * 1024;
  std::string tampon(tamponBoyu, '\0');
  bool tamam = true;
  for (;;) {
    DWORD okunan = 0;
    if (!::ReadFile(h, tampon.data(), tamponBoyu, &okunan, nullptr)) {
      tamam = false;
      break;
    }
    if (okunan == 0) break;
    if (!parca(tampon.data(), okunan)) {
      tamam = false;
      break;
    }
  }
  ::CloseHandle(h);
  return tamam;
}

}  // namespace indirme
