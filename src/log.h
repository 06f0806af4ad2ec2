// The process-wide line logger: where log lines go (standard error until
// logAc, then ajan.log beside the executable), when the file is emptied or
// moves to its previous generation ajan.log.1, which copy of the agent owns
// it, and the exact form of a line.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform.h"

/// The log's size limit. A log that holds more at start is emptied; one of
/// exactly this size is kept. While the agent runs, a line that would take
/// the log past it first moves what the file holds to ajan.log.1 (the
/// previous generation, replacing an older one), so the two files hold
/// about twice this at most and the last limit's worth of lines is never lost.
inline constexpr std::uint64_t logSiniri = 1024 * 1024;

/// Moves the process's log from standard error to ajan.log beside the
/// executable and tries to become its owner (see LogDosyasi). Called once at
/// start.
void logAc();
/// The same with the file at `yol`. False when it cannot be opened: the
/// lines then go where they went.
bool logAc(const std::string& yol);

/// Closes the log file, releasing it for another copy; later lines go to
/// standard error. For a process about to end.
void logKapat();

/// Writes one log line: "YYYY/MM/DD HH:MM:SS " and the message, with a line
/// feed added unless the message ends with one. Each line is written whole.
void logYaz(std::string_view mesaj);

/// Writes the banner line, the agent's name, version and address, and keeps
/// it: a fresh log file, once the previous generation has moved to
/// ajan.log.1, starts with it again, so every file says which build wrote it.
void logAfisYaz(std::string_view mesaj);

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

/// The log line for `mesaj` at local time `t`: the clock, the message and
/// a line feed unless it ends with one.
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
/// for the ownership. True when it was taken now; the caller may then remove
/// the side files. The log is not emptied then, whatever its size: it holds
/// the predecessor's last lines and this copy's own; the next line moves
/// them to ajan.log.1 if the file is full.
bool loguSahiplen(std::chrono::milliseconds sure);

/// One open log file. Its owner is the copy that holds the file's advisory
/// lock, which is the running agent: only the owner empties the file at
/// start and moves a full file to the previous generation, so a second copy
/// that starts beside it never takes the running agent's lines away. The
/// logger uses one; tests open several on one file.
class LogDosyasi {
 public:
  /// Opens `yol` for appending and tries to own it; an owner empties a file
  /// over `sinir` (the rule at start). Nothing when the file cannot be opened.
  static std::optional<LogDosyasi> ac(const std::string& yol, std::uint64_t sinir = logSiniri);
  /// Does this copy own the file?
  bool sahip() const { return sahip_; }
  /// Did another copy own it at the last try?
  bool baskasinda() const { return baskasinda_; }
  /// Tries again to own the file; a file taken over is not emptied.
  bool sahiplen();
  /// Appends one line. When the owner's line would take a file that holds
  /// anything past the limit, what the file holds first moves to the path
  /// with ".1" appended, and the fresh file starts with the line of the
  /// banner message `afis` (none when it is empty: the line is the banner
  /// itself, or no banner is known yet). False when the line did not reach
  /// the file whole; whatever part of it did is cut off again.
  bool yaz(std::string_view satir, std::string_view afis = {});

 private:
  LogDosyasi(platform::EkDosyasi dosya, std::string yol, std::uint64_t sinir)
      : dosya_(std::move(dosya)), oncekiYol_(std::move(yol) + ".1"), sinir_(sinir) {}
  class YazmaKilidi;
  bool ekle(std::string_view satir, YazmaKilidi& kilit);
  bool nesilDegistir();
  platform::EkDosyasi dosya_;
  std::string oncekiYol_;
  std::uint64_t sinir_;
  bool sahip_ = false;
  bool baskasinda_ = false;
};
