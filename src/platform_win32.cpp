// The operating-system layer of the Windows agent.
#include <windows.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "log.h"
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

/// How long a rename keeps trying while another process holds one of its
/// files, and the longest pause between two tries.
constexpr DWORD tasimaSiniriMs = 30000;
constexpr DWORD enUzunAraMs = 4000;

/// The failures another process's brief hold on a file causes: a sharing
/// violation (an open without FILE_SHARE_DELETE), access denied (a file
/// being scanned or just closed with a pending delete) and a lock violation.
bool geciciMi(DWORD kod) {
  return kod == ERROR_SHARING_VIOLATION || kod == ERROR_ACCESS_DENIED ||
         kod == ERROR_LOCK_VIOLATION;
}

/// MoveFileExW that does not return before the system's work is done and
/// retries, with a growing pause, for up to 30 s while another process holds
/// a file (each failed try is logged with its code). It may move the running
/// executable: Windows only forbids deleting or overwriting it. No
/// MOVEFILE_REPLACE_EXISTING: a target that is still there is a failure the
/// caller reports.
///
/// MOVEFILE_WRITE_THROUGH only promises that a move done as a copy and a
/// delete (to another volume) has reached the disk before the call returns;
/// a rename within one volume, which every move here is, gets no such
/// promise: the file system's own journal makes it last. The data of a new
/// build is flushed before it is renamed (indirme::Dosya::diskeYaz), and
/// Windows documents no way for an ordinary user to flush a folder's
/// entries (only a whole volume, with administrator rights).
bool diskeTasi(const std::string& eski, const std::string& yeni, std::string* hata) {
  const std::wstring kaynak = genis(eski), hedef = genis(yeni);
  const ULONGLONG bas = ::GetTickCount64();
  DWORD ara = 100;
  for (;;) {
    if (::MoveFileExW(kaynak.c_str(), hedef.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
    const DWORD kod = ::GetLastError();
    const ULONGLONG gecen = ::GetTickCount64() - bas;
    if (!geciciMi(kod) || gecen >= tasimaSiniriMs) {
      if (hata) *hata = "MoveFileEx " + eski + " " + yeni + ": " + sistemMesaji(kod);
      return false;
    }
    logYaz("MoveFileEx " + eski + " " + yeni + ": hata " + std::to_string(kod) +
           ", yeniden denenecek");
    ::Sleep(static_cast<DWORD>(std::min<ULONGLONG>(ara, tasimaSiniriMs - gecen)));
    ara = std::min(ara * 2, enUzunAraMs);
  }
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

bool oncekiniGeriKoy(const std::string& exe, const std::string& eski, const std::string& bozuk,
                     std::string* hata) {
  ::DeleteFileW(genis(bozuk).c_str());             // a leftover of an earlier undoing
  if (!diskeTasi(exe, bozuk, hata)) return false;  // the new build stays where it was
  if (diskeTasi(eski, exe, hata)) return true;
  // The previous build could not come back: the new one returns rather than
  // leave nothing at the executable path.
  diskeTasi(bozuk, exe, nullptr);
  return false;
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

void ortamKoy(const char* ad, const std::string& deger) {
  ::SetEnvironmentVariableW(genis(ad).c_str(), deger.empty() ? nullptr : genis(deger).c_str());
}

std::optional<std::intptr_t> programBaslat(const std::string& yol, std::string* hata) {
  SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
  HANDLE girdi = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  HANDLE cikti = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                               OPEN_EXISTING, 0, nullptr);
  if (girdi == INVALID_HANDLE_VALUE || cikti == INVALID_HANDLE_VALUE) {
    if (hata) *hata = "NUL: " + sistemMesaji(::GetLastError());
    if (girdi != INVALID_HANDLE_VALUE) ::CloseHandle(girdi);
    if (cikti != INVALID_HANDLE_VALUE) ::CloseHandle(cikti);
    return std::nullopt;
  }
  // Only the two null-device handles are inherited, not whatever else this
  // process holds open (sockets, the log).
  HANDLE miras[] = {girdi, cikti};
  SIZE_T boyut = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &boyut);
  std::vector<unsigned char> liste(boyut);
  auto* oznitelikler = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(liste.data());
  std::optional<std::intptr_t> kimlik;
  bool tamam = ::InitializeProcThreadAttributeList(oznitelikler, 1, 0, &boyut) &&
               ::UpdateProcThreadAttribute(oznitelikler, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                           miras, sizeof(miras), nullptr, nullptr);
  DWORD kod = tamam ? 0 : ::GetLastError();
  if (tamam) {
    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof(si);
    // No busy cursor: the successor opens no window the user waits for.
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_FORCEOFFFEEDBACK;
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
      kimlik = reinterpret_cast<std::intptr_t>(pi.hProcess);
    } else {
      kod = ::GetLastError();
    }
    ::DeleteProcThreadAttributeList(oznitelikler);
  }
  if (!kimlik && hata) *hata = "CreateProcess " + yol + ": " + sistemMesaji(kod);
  ::CloseHandle(girdi);
  ::CloseHandle(cikti);
  return kimlik;
}

void programiDurdur(std::intptr_t kimlik) {
  HANDLE h = reinterpret_cast<HANDLE>(kimlik);
  ::TerminateProcess(h, 1);
  ::WaitForSingleObject(h, 5000);
  ::CloseHandle(h);
}

void surecBitir(int kod) {
  // ExitProcess (and _Exit, which ends in it) runs every library's detach
  // code while other threads may hold the locks that code takes: the agent
  // could hang with its port, its log and its image held. Terminating the
  // own process runs none of it.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(kod));
  std::_Exit(kod);  // not reached: TerminateProcess on the own process does not return
}

void surecHazirla() {
  // A GUI program has nobody to click a box away: every error the system
  // would show as a dialog is returned to the caller instead.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  // abort() must neither show its "Runtime Error" box nor wait for a click.
  // _set_abort_behavior(0, _WRITE_ABORT_MSG | _CALL_REPORTFAULT) is the
  // switch of the Visual C++ runtimes from msvcr80 on and of the Universal
  // CRT; this program links msvcrt.dll, which has no such entry. Its own
  // switch sends the runtime's error messages to standard error (the null
  // device for a GUI program) instead of a box, and an abort, from wherever
  // it comes, ends the process at once with 1 instead of the runtime's 3.
  ::_set_error_mode(_OUT_TO_STDERR);
  std::signal(SIGABRT, [](int) { surecBitir(1); });
  // The program's folder is writable by its user: a library dropped there
  // must never be loaded in place of a system one (winspool.drv is opened by
  // name on first use).
  ::SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

std::function<void()>* kapanisIslevi = nullptr;  // set once, before the window exists

LRESULT CALLBACK pencereIslevi(HWND pencere, UINT ileti, WPARAM w, LPARAM l) {
  switch (ileti) {
    case WM_QUERYENDSESSION:
      // Yes to the session's end and to an installer's Restart Manager
      // (ENDSESSION_CLOSEAPP): the agent closes only on WM_ENDSESSION.
      return TRUE;
    case WM_ENDSESSION:
      if (w) (*kapanisIslevi)();  // does not return
      return 0;
    case WM_CLOSE:
      (*kapanisIslevi)();  // does not return
      return 0;
    default:
      return ::DefWindowProcW(pencere, ileti, w, l);
  }
}

/// Registers the class and creates the hidden window; nothing on failure,
/// which is logged.
HWND pencereKur(const std::wstring& sinif) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = pencereIslevi;
  wc.hInstance = ::GetModuleHandleW(nullptr);
  wc.lpszClassName = sinif.c_str();
  if (!::RegisterClassExW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    logYaz("kapanma penceresi kurulamadi: RegisterClassEx: " + sistemMesaji(::GetLastError()));
    return nullptr;
  }
  // A top-level window, never shown: a message-only window receives no
  // broadcast, and WM_QUERYENDSESSION goes to top-level windows.
  HWND pencere = ::CreateWindowExW(0, sinif.c_str(), sinif.c_str(), WS_OVERLAPPED, 0, 0, 0, 0,
                                   nullptr, nullptr, wc.hInstance, nullptr);
  if (!pencere)
    logYaz("kapanma penceresi kurulamadi: CreateWindowEx: " + sistemMesaji(::GetLastError()));
  return pencere;
}

/// How long the start waits for the window. Under Wine the first window of
/// a process waits up to 10 s for the desktop process it starts.
constexpr auto pencereSiniri = std::chrono::seconds(20);

}  // namespace

void kapanisIstegiDinle(std::function<void()> kapat) {
  kapanisIslevi = new std::function<void()>(std::move(kapat));  // lives until the process ends
  auto hazir = std::make_shared<std::promise<void>>();
  std::future<void> bekle = hazir->get_future();
  std::thread([hazir] {
    HWND pencere = pencereKur(genis(pencereSinifi));
    hazir->set_value();
    if (!pencere) return;
    MSG m;
    while (::GetMessageW(&m, nullptr, 0, 0) > 0) {
      ::TranslateMessage(&m);
      ::DispatchMessageW(&m);
    }
  }).detach();
  // The caller goes on only once the window (and with it the desktop) is
  // there: under Wine the first use of the desktop in a process starts the
  // desktop process, and winspool.drv, loaded by name on the first print,
  // needs the desktop in its DllMain, under the loader lock. Two threads
  // starting a desktop process at once left the request thread waiting in
  // DllMain with the loader lock held, and the whole agent unanswering.
  if (bekle.wait_for(pencereSiniri) != std::future_status::ready)
    logYaz("kapanma penceresi " + std::to_string(pencereSiniri.count()) + " s icinde kurulamadi");
}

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
  HANDLE h = ::CreateFileW(
      genis(yol).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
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

static bool hepsiniYaz(HANDLE h, std::string_view veri, std::size_t* yazilan = nullptr) {
  std::size_t toplam = 0;
  bool tamam = true;
  while (toplam < veri.size()) {
    DWORD n = 0;
    if (!::WriteFile(h, veri.data() + toplam, static_cast<DWORD>(veri.size() - toplam), &n,
                     nullptr)) {
      tamam = false;
      break;
    }
    toplam += n;
  }
  if (yazilan) *yazilan = toplam;
  return tamam;
}

bool EkDosyasi::yaz(std::string_view veri, std::size_t* yazilan) {
  return hepsiniYaz(reinterpret_cast<HANDLE>(tutucu_), veri, yazilan);
}

namespace {

/// The bytes far beyond any log's end whose locks mark the owner and order
/// the writers, without keeping anyone from reading or appending to the
/// file's contents.
OVERLAPPED kilitYeri(DWORD offset) {
  OVERLAPPED konum{};
  konum.Offset = offset;
  konum.OffsetHigh = 0x7FFFFFFF;
  return konum;
}
constexpr DWORD sahiplikBayti = 0xFFFFFFFE;
constexpr DWORD yazmaBayti = 0xFFFFFFFD;

/// Reads `n` bytes from `konum` on; the count read, less at the end.
DWORD oku(HANDLE h, std::uint64_t konum, char* tampon, DWORD n) {
  OVERLAPPED o{};
  o.Offset = static_cast<DWORD>(konum);
  o.OffsetHigh = static_cast<DWORD>(konum >> 32);
  DWORD okunan = 0;
  if (!::ReadFile(h, tampon, n, &okunan, &o)) return 0;  // ERROR_HANDLE_EOF at the end
  return okunan;
}

}  // namespace

EkDosyasi::Kilit EkDosyasi::kilitle() {
  OVERLAPPED konum = kilitYeri(sahiplikBayti);
  if (::LockFileEx(reinterpret_cast<HANDLE>(tutucu_),
                   LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &konum))
    return Kilit::alindi;
  return ::GetLastError() == ERROR_LOCK_VIOLATION ? Kilit::baskasinda : Kilit::alinamadi;
}

bool EkDosyasi::yazmaKilidiAl() {
  // Byte-range locks belong to the handle: another open in this process
  // contends for it too. Without LOCKFILE_FAIL_IMMEDIATELY the call waits.
  OVERLAPPED konum = kilitYeri(yazmaBayti);
  return ::LockFileEx(reinterpret_cast<HANDLE>(tutucu_), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0,
                      &konum) != 0;
}

// Windows keeps the appends of two handles apart, but Wine, where this
// build is tested, does not.
bool EkDosyasi::eklerKarismaz() { return false; }

void EkDosyasi::yazmaKilidiBirak() {
  OVERLAPPED konum = kilitYeri(yazmaBayti);
  ::UnlockFileEx(reinterpret_cast<HANDLE>(tutucu_), 0, 1, 0, &konum);
}

std::optional<std::uint64_t> EkDosyasi::boyut() const {
  LARGE_INTEGER b;
  if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(tutucu_), &b)) return std::nullopt;
  return static_cast<std::uint64_t>(b.QuadPart);
}

bool EkDosyasi::kopyala(const std::string& hedef) {
  // Read through our own handle, which has read access for the locks: a new
  // open for reading would have to share writing with every copy's handle.
  HANDLE h = reinterpret_cast<HANDLE>(tutucu_);
  HANDLE cikti = ::CreateFileW(genis(hedef).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (cikti == INVALID_HANDLE_VALUE) return false;
  std::vector<char> tampon(64 * 1024);
  std::uint64_t konum = 0;
  bool tamam = true;
  while (tamam) {
    const DWORD n = oku(h, konum, tampon.data(), static_cast<DWORD>(tampon.size()));
    if (n == 0) {  // the end, or a failure: whole when it reached the file's size
      const std::optional<std::uint64_t> b = boyut();
      tamam = b && *b <= konum;
      break;
    }
    tamam = hepsiniYaz(cikti, std::string_view(tampon.data(), n));
    konum += n;
  }
  // On the disk before the original is cut: a power cut must not lose both.
  if (tamam) tamam = ::FlushFileBuffers(cikti) != 0;
  ::CloseHandle(cikti);
  return tamam;
}

bool EkDosyasi::kes(std::uint64_t boy) {
  // Our handle may only append; a second one, shared as every copy shares
  // the log, cuts the file. Our appends then go at its new end.
  HANDLE h = ::CreateFileW(genis(yol_).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER konum;
  konum.QuadPart = static_cast<LONGLONG>(boy);
  const bool tamam = ::SetFilePointerEx(h, konum, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
  ::CloseHandle(h);
  return tamam;
}

bool EkDosyasi::sonuMu(std::string_view son) {
  const std::optional<std::uint64_t> b = boyut();
  if (!b || *b < son.size()) return false;
  std::string okunan(son.size(), '\0');
  const DWORD n = oku(reinterpret_cast<HANDLE>(tutucu_), *b - son.size(), okunan.data(),
                      static_cast<DWORD>(okunan.size()));
  return n == son.size() && okunan == son;
}

void hataAkisinaYaz(std::string_view veri) {
  HANDLE h = ::GetStdHandle(STD_ERROR_HANDLE);
  if (h && h != INVALID_HANDLE_VALUE) hepsiniYaz(h, veri);
}

}  // namespace platform
