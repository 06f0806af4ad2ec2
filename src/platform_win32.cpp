// The operating-system layer of the Windows agent.
#include <windows.h>

#include <cstdlib>
#include <vector>

#include "platform.h"
#include "metin_win32.h"

namespace platform {

const char* const yolAyiraclari = "\\/";
namespace {

using metin::dar;
using metin::genis;
using metin::sistemMesaji;

}  // namespace

std::optional<std::string> calisanExeYolu() {
  std::vector<wchar_t> tampon(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, tampon.data(), static_cast<DWORD>(tampon.size()));
    if (n == 0) return std::nullopt;
    if (n < tampon.size()) return dar(std::wstring_view(tampon.data(), n));
    tampon.resize(tampon.size() * 2);
  }
}

std::optional<std::uint64_t> dosyaBoyutu(const std::string& yol) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!::GetFileAttributesExW(genis(yol).c_str(), GetFileExInfoStandard, &d)) return std::nullopt;
  return (static_cast<std::uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool dosyaSil(const std::string& yol) { return ::DeleteFileW(genis(yol).c_str()) != 0; }

namespace {

/// MoveFileExW that returns only once the change is on the disk, so that a
/// power cut never undoes half of a swap. It may move the running
/// executable: Windows only forbids deleting or overwriting it. No
/// MOVEFILE_REPLACE_EXISTING: a target that is still there is a failure the
/// caller reports.
bool diskeTasi(const std::string& eski, const std::string& yeni, std::string* hata) {
  if (::MoveFileExW(genis(eski).c_str(), genis(yeni).c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  DWORD kod = ::GetLastError();
  if (hata) *hata = "MoveFileEx " + eski + " " + yeni + ": " + sistemMesaji(kod);
  return false;
}

}  // namespace

// Windows will not rename a file over the running executable, so the swap
// keeps its two moves: between them nothing lies at the executable path.
bool calisaniKenaraKoy(const std::string& exe, const std::string& eski, std::string* hata) {
  return diskeTasi(exe, eski, hata);
}

bool yeniyiYerlestir(const std::string& yeni, const std::string& exe, std::string* hata) {
  return diskeTasi(yeni, exe, hata);
}

void kenaraKoymayiGeriAl(const std::string& exe, const std::string& eski) {
  diskeTasi(eski, exe, nullptr);
}

std::string ortam(const char* ad) {
  std::wstring wad = genis(ad);
  DWORD n = ::GetEnvironmentVariableW(wad.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring deger(n, L'\0');
  n = ::GetEnvironmentVariableW(wad.c_str(), deger.data(), n);
  deger.resize(n);
  return dar(deger);
}

bool programBaslat(const std::string& yol) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE girdi = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE cikti = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  if (girdi == INVALID_HANDLE_VALUE || cikti == INVALID_HANDLE_VALUE) {
    if (girdi != INVALID_HANDLE_VALUE) ::CloseHandle(girdi);
    if (cikti != INVALID_HANDLE_VALUE) ::CloseHandle(cikti);
    return false;
  }
  // Only the two null-device handles are inherited, not whatever else this
  // process holds open (sockets, the log).
  HANDLE miras[] = {girdi, cikti};
  SIZE_T boyut = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &boyut);
  std::vector<unsigned char> liste(boyut);
  auto* oznitelikler = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(liste.data());
  bool tamam = ::InitializeProcThreadAttributeList(oznitelikler, 1, 0, &boyut) &&
               ::UpdateProcThreadAttribute(oznitelikler, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           miras, sizeof(miras), nullptr, nullptr);
  if (tamam) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    si.StartupInfo.hStdInput = girdi;
    si.StartupInfo.hStdOutput = cikti;
    si.StartupInfo.hStdError = cikti;
    si.lpAttributeList = oznitelikler;
    std::wstring program = genis(yol);
    std::wstring komut = L"\"" + program + L"\"";  // the program's own name, no arguments
    PROCESS_INFORMATION pi{};
    tamam = ::CreateProcessW(program.c_str(), komut.data(), nullptr, nullptr, TRUE,
                             EXTENDED_STARTUPINFO_PRESENT | DETACHED_PROCESS, nullptr, nullptr,
                             &si.StartupInfo, &pi);
    if (tamam) {
      ::CloseHandle(pi.hThread);
      ::CloseHandle(pi.hProcess);
    }
    ::DeleteProcThreadAttributeList(oznitelikler);
  }
  ::CloseHandle(girdi);
  ::CloseHandle(cikti);
  return tamam;
}

void surecBitir(int kod) { std::_Exit(kod); }

YerelZaman yerelZaman(std::time_t t) {
  YerelZaman z{};
  ::localtime_s(&z.tm, &t);
  // The offset is the local wall clock read as if it were UTC, minus the
  // instant itself (days from the civil date, after Howard Hinnant).
  long long y = z.tm.tm_year + 1900;
  unsigned m = static_cast<unsigned>(z.tm.tm_mon + 1), d = static_cast<unsigned>(z.tm.tm_mday);
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  unsigned yoe = static_cast<unsigned>(y - era * 400);
  unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  long long gunler = era * 146097 + static_cast<long long>(doe) - 719468;
  long long yerel = gunler * 86400 + z.tm.tm_hour * 3600 + z.tm.tm_min * 60 + z.tm.tm_sec;
  z.utcFarkiSn = static_cast<long>(yerel - static_cast<long long>(t));
  return z;
}

std::optional<EkDosyasi> EkDosyasi::ac(const std::string& yol) {
  // Shared for reading and writing: an update's successor opens the same
  // log while we may still hold it. Not for deleting, so that a second copy
  // cannot remove the file we write into: its DeleteFileW fails. Append
  // access without write access makes every write go to the end; read
  // access is what a byte-range lock needs.
  HANDLE h = ::CreateFileW(genis(yol).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  return EkDosyasi(reinterpret_cast<std::intptr_t>(h), yol);
}

EkDosyasi::EkDosyasi(EkDosyasi&& o) noexcept : tutucu_(o.tutucu_), yol_(std::move(o.yol_)) {
  o.tutucu_ = 0;
}

EkDosyasi& EkDosyasi::operator=(EkDosyasi&& o) noexcept {
  if (this != &o) {
    if (tutucu_) ::CloseHandle(reinterpret_cast<HANDLE>(tutucu_));
    tutucu_ = o.tutucu_;
    yol_ = std::move(o.yol_);
    o.tutucu_ = 0;
  }
  return *this;
}

EkDosyasi::~EkDosyasi() {
  if (tutucu_) ::CloseHandle(reinterpret_cast<HANDLE>(tutucu_));
}

static bool hepsiniYaz(HANDLE h, std::string_view veri) {
  while (!veri.empty()) {
    DWORD yazilan = 0;
    if (!::WriteFile(h, veri.data(), static_cast<DWORD>(veri.size()), &yazilan, nullptr)) return false;
    veri.remove_prefix(yazilan);
  }
  return true;
}

bool EkDosyasi::yaz(std::string_view veri) {
  return hepsiniYaz(reinterpret_cast<HANDLE>(tutucu_), veri);
}

EkDosyasi::Kilit EkDosyasi::kilitle() {
  // One byte far beyond any log's end: its lock marks the owner without
  // keeping anyone from reading or appending to the file's contents.
  OVERLAPPED konum{};
  konum.Offset = 0xFFFFFFFE;
  konum.OffsetHigh = 0x7FFFFFFF;
  if (::LockFileEx(reinterpret_cast<HANDLE>(tutucu_), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   1, 0, &konum))
    return Kilit::alindi;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? Kilit::baskasinda : Kilit::alinamadi;
}

std::optional<std::uint64_t> EkDosyasi::boyut() const {
  LARGE_INTEGER b;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(tutucu_), &b)) return std::nullopt;
  return static_cast<std::uint64_t>(b.QuadPart);
}

bool EkDosyasi::bosalt() {
  // Our handle may only append; a second one, shared as every copy shares
  // the log, cuts the file. Our appends then start at its new end.
  HANDLE h = ::CreateFileW(genis(yol_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

void hataAkisinaYaz(std::string_view veri) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE) hepsiniYaz(h, veri);
}

}  // namespace platform
