// The log file, the update status line, the removal of an update's side
// files, version comparison, and the update attempt and loop.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

// ---- Log ---------------------------------------------------------------------

/// Moves the process's log from standard error to ajan.log beside the
/// executable, deleting a log larger than 1 MiB first. Called once at start.
void logAc();

/// Writes one log line: "YYYY/MM/DD HH:MM:SS " and the message, with a line
/// feed added unless the message ends with one. Each line is written whole.
void logYaz(std::string_view mesaj);

/// The log line for `mesaj` at local time `t` (exposed for tests).
std::string logSatiri(std::string_view mesaj, std::time_t t);

// ---- Update status line -----------------------------------------------------

/// Sets the status line to "YYYY-MM-DD HH:MM <metin>" and logs "guncelleme: <metin>".
void kontrolYaz(std::string_view metin);
/// The current status line; "henuz yok" before the first write.
std::string sonKontrol();

// ---- Side files -------------------------------------------------------------

/// Removes the ".eski" and ".yeni" files beside the running executable; failures are ignored.
void eskiyiTemizle();

/// Test hook: sends every later log line to `yakalayici` instead of the log
/// destination; an empty function restores it.
void logYakalayiciKoy(std::function<void(std::string_view satir)> yakalayici);

// ---- Version comparison, update attempt and loop ----------------------------

/// Is the dotted version `aday` newer than `referans`? Both are trimmed of
/// Unicode white space and cut at every "."; components are compared as
/// signed 64-bit numbers (saturated), anything that is not a number counts
/// as 0, and a missing component counts as 0.
bool dahaYeni(std::string_view aday, std::string_view referans);
