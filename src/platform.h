// What the agent needs from the operating system, behind one neutral
// interface. platform_posix.cpp and platform_win32.cpp implement it; CMake
// links the one for the target. Paths and texts are UTF-8 on both sides.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

/// Full path of the running executable, as the system reports it.
std::optional<std::string> calisanExeYolu();

/// The characters that separate folders in a path on this system.
extern const char* const yolAyiraclari;

/// Size of a file in bytes; nothing when it cannot be read.
std::optional<std::uint64_t> dosyaBoyutu(const std::string& yol);

/// Removes a file; false when it could not be removed.
bool dosyaSil(const std::string& yol);

/// The first step of an update's swap: keeps the running executable `exe`
/// at the path `eski`. On Linux a second name (a hard link), so that `exe`
/// never stands empty; on Windows a move that reaches the disk before it
/// returns. On failure `hata` holds the system's reason.
bool calisaniKenaraKoy(const std::string& exe, const std::string& eski, std::string* hata);

/// The second step: puts the program at `yeni` at the path `exe` and makes
/// the change reach the disk. On Linux one rename over the running
/// executable, then a sync of the folder.
bool yeniyiYerlestir(const std::string& yeni, const std::string& exe, std::string* hata);

/// Undoes the first step after the second failed; failures are ignored
/// (on Windows the build then stays at `eski`).
void kenaraKoymayiGeriAl(const std::string& exe, const std::string& eski);

/// Undoes a whole swap whose new build proved unusable: keeps the build at
/// `exe` at the path `bozuk` (replacing a leftover there) for a person to
/// look at, and puts the previous build from `eski` back at `exe`. The path
/// `exe` never stays empty: if the previous build cannot be put back, the
/// new one returns there. On failure `hata` holds the system's reason.
bool oncekiniGeriKoy(const std::string& exe, const std::string& eski, const std::string& bozuk,
                     std::string* hata);

// On Windows every rename of the swap and of its undoing retries for up to
// 30 s while another process (a virus scanner, an indexer, a backup) holds
// one of the files without delete sharing, logging each failed try.

/// An environment variable's value; empty when unset.
std::string ortam(const char* ad);

/// Sets an environment variable of this process (and of the programs it
/// starts from now on); an empty value removes it.
void ortamKoy(const char* ad, const std::string& deger);

/// Starts the program at `yol` without arguments, with the current
/// environment and directory and its standard streams on the null device;
/// does not wait for it. On Windows the user sees no busy cursor for it.
/// Returns the process's identity for programiDurdur; nothing on failure,
/// with the system's reason in `hata`.
std::optional<std::intptr_t> programBaslat(const std::string& yol, std::string* hata = nullptr);

/// Ends a program that programBaslat started, if it still runs.
void programiDurdur(std::intptr_t kimlik);

/// Ends the process at once with `kod`, without running static destructors
/// or, on Windows, the libraries' detach code (request threads may still be
/// running and hold locks those would wait for).
[[noreturn]] void surecBitir(int kod);

/// Called first at start: on Windows no system error box (critical errors,
/// faults, files that cannot be opened), no abort message box or fault
/// report, and libraries opened by name come from the system folder only,
/// never from the program's own. Nothing to do on Linux.
void surecHazirla();

/// The class name of the agent's hidden window on Windows, by which an
/// installer or a test finds it.
inline constexpr const char* pencereSinifi = "TavrinelZebraAjani";

/// Listens for the system's request to close the agent and calls `kapat`
/// for it, once, on a thread of its own. On Windows a hidden top-level
/// window of class pencereSinifi answers WM_QUERYENDSESSION (an installer's
/// Restart Manager asks with ENDSESSION_CLOSEAPP) with yes, and WM_ENDSESSION
/// and WM_CLOSE with `kapat`, which must end the process (WM_ENDSESSION
/// with FALSE, a session end called off, changes nothing). Returns once the
/// window exists or could not be made (logged), at most after 20 s: call it
/// before other threads may load libraries, since under Wine the process's
/// first window starts the desktop process, and winspool.drv needs the
/// desktop while it loads. Nothing on Linux.
void kapanisIstegiDinle(std::function<void()> kapat);

/// The local broken-down time of `t`, and its offset from UTC in seconds.
struct YerelZaman {
  std::tm tm;
  long utcFarkiSn;
};
YerelZaman yerelZaman(std::time_t t);

/// A file opened for appending, shared for reading and writing with other
/// processes (an update's successor opens the same log while we hold it),
/// but on Windows not for deleting: no other copy removes it while it is open.
class EkDosyasi {
 public:
  /// Opens or creates `yol` (permission 0644) for appending; nothing on failure.
  static std::optional<EkDosyasi> ac(const std::string& yol);
  EkDosyasi(EkDosyasi&& o) noexcept;
  EkDosyasi& operator=(EkDosyasi&& o) noexcept;
  ~EkDosyasi();
  /// Writes all of `veri` with one system call where the system allows. On
  /// a failure (a full disk) `yazilan`, when given, says how many of its
  /// first bytes reached the file nonetheless.
  bool yaz(std::string_view veri, std::size_t* yazilan = nullptr);

  /// What trying the file's advisory lock gave.
  enum class Kilit { alindi, baskasinda, alinamadi };
  /// Tries, without waiting, the file's exclusive advisory lock: one open of
  /// the file in the whole system holds it at a time (another open in the
  /// same process counts as another holder), until it is closed or its
  /// process ends. Reading and appending are not held up by it.
  Kilit kilitle();
  /// Waits for the file's write lock, a second advisory lock beside the one
  /// of kilitle, held by one open of the file at a time (another open in the
  /// same process counts as another holder) for as long as it appends a few
  /// bytes or replaces the contents. Reading and appending are not held up
  /// by it: it orders only the opens that take it. False when the system
  /// cannot give it.
  bool yazmaKilidiAl();
  void yazmaKilidiBirak();
  /// True where each append of one open lands whole at the end of the file
  /// whatever other opens append meanwhile (O_APPEND on Linux). Not so under
  /// Wine, whose appends of two handles at once were seen to overwrite each
  /// other, so the Windows build says false.
  static bool eklerKarismaz();
  /// The file's current size; nothing when it cannot be read.
  std::optional<std::uint64_t> boyut() const;
  /// Writes everything the file holds to `hedef`, created or replaced
  /// (permission 0644), and makes it reach the disk; false when any of it
  /// could not be read or written.
  bool kopyala(const std::string& hedef);
  /// Cuts the file to its first `boy` bytes; the next append goes at the
  /// new end.
  bool kes(std::uint64_t boy);
  /// True when the file's last bytes are `son`.
  bool sonuMu(std::string_view son);

 private:
  EkDosyasi(std::intptr_t tutucu, std::string yol) : tutucu_(tutucu), yol_(std::move(yol)) {}
  std::intptr_t tutucu_;
  std::string yol_;
};

/// Writes to the process's standard error stream, when it has one.
void hataAkisinaYaz(std::string_view veri);

}  // namespace platform
