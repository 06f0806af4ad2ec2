// The process-wide line logger: where log lines go (standard error until
// logAc, then ajan.log beside the executable), when the file starts afresh,
// which copy of the agent owns it, and the exact form of a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform.h"

/// A log that holds more than this starts afresh, at start and before a line
/// is written while running, so the file stays near this size however long
/// the agent runs; one of exactly this size is kept.
inline constexpr std::uint64_t logSiniri = 1024 * 1024;

/// Moves the process's log from standard error to ajan.log beside the
/// executable and tries to become its owner (see LogDosyasi). Called once at
/// start.
void logAc();

/// Closes the log file, releasing it for another copy; later lines go to
/// standard error. For a process about to end.
void logKapat();

/// Writes one log line: "YYYY/MM/DD HH:MM:SS " and the message, with a line
/// feed added unless the message ends with one. Each line is written whole.
void logYaz(std::string_view mesaj);

/// The same in one string for a line built of parts: logSatirBasi gives the
/// line's start, "YYYY/MM/DD HH:MM:SS ", with room for `mesajBoyu` bytes
/// more; the caller appends the message and hands the line to logSatirYaz.
std::string logSatirBasi(std::size_t mesajBoyu);
void logSatirYaz(std::string satir);

/// A text as it may stand in a log line: line feed, carriage return and tab
/// as \n, \r, \t, other control bytes and DEL as \xNN, so that no text can
/// start a line of its own in the log.
std::string logKacisi(std::string_view metin);
/// The same, appended to `hedef`.
void logKacisiEkle(std::string& hedef, std::string_view metin);

/// The log line for `mesaj` at local time `t` (exposed for tests).
std::string logSatiri(std::string_view mesaj, std::time_t t);

/// Appends the local time `z` as "YYYY<t>MM<t>DD<a>HH:MM:SS", `t` being
/// `tarihAyraci` and `a` `ara`: with '/' and ' ' the log line's clock, with
/// '-' and 'T' RFC 3339's.
void tarihSaatEkle(std::string& s, const std::tm& z, char tarihAyraci, char ara);

/// The local time `t` in strftime's `bicim`: the log header's clock, also
/// used by the update status line.
std::string yerelZamanBicimle(const char* bicim, std::time_t t);

/// True when another running copy owns the log: this copy then removes
/// neither the log nor an update's side files.
bool logBaskaKopyada();

/// For a copy that found the log owned at start and then bound the port (an
/// update's successor whose predecessor is still ending): waits up to `sure`
/// for the ownership. True when it was taken now; the size rule has then
/// been applied and the caller may remove the side files.
bool loguSahiplen(std::chrono::milliseconds sure);

/// Test hook: sends every later log line to `yakalayici` instead of the log
/// destination; an empty function restores it.
void logYakalayiciKoy(std::function<void(std::string_view satir)> yakalayici);

/// One open log file. Its owner is the copy that holds the file's advisory
/// lock, which is the running agent: only the owner empties the file, so a
/// second copy that starts beside it never takes the running agent's lines
/// away. The logger uses one; tests open several on one file.
class LogDosyasi {
 public:
  /// Opens `yol` for appending and tries to own it; an owner empties a file
  /// over logSiniri. Nothing when the file cannot be opened.
  static std::optional<LogDosyasi> ac(const std::string& yol);
  /// Does this copy own the file?
  bool sahip() const { return sahip_; }
  /// Did another copy own it at the last try?
  bool baskasinda() const { return baskasinda_; }
  /// Tries again to own the file; on success applies the size rule.
  bool sahiplen();
  /// Appends one line; an owner first empties a file that already holds
  /// more than logSiniri.
  bool yaz(std::string_view satir);

 private:
  explicit LogDosyasi(platform::EkDosyasi dosya) : dosya_(std::move(dosya)) {}
  void boyutKurali();
  platform::EkDosyasi dosya_;
  bool sahip_ = false;
  bool baskasinda_ = false;
};
