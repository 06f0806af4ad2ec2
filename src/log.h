// The process-wide line logger: where log lines go (standard error until
// logAc, then ajan.log beside the executable), when the file starts afresh,
// and the exact form of a line.
#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

/// Moves the process's log from standard error to ajan.log beside the
/// executable, deleting a log larger than 1 MiB first. Called once at start.
void logAc();

/// Writes one log line: "YYYY/MM/DD HH:MM:SS " and the message, with a line
/// feed added unless the message ends with one. Each line is written whole.
void logYaz(std::string_view mesaj);

/// The log line for `mesaj` at local time `t` (exposed for tests).
std::string logSatiri(std::string_view mesaj, std::time_t t);

/// The local time `t` in strftime's `bicim`: the log header's clock, also
/// used by the update status line.
std::string yerelZamanBicimle(const char* bicim, std::time_t t);

/// Test hook: sends every later log line to `yakalayici` instead of the log
/// destination; an empty function restores it.
void logYakalayiciKoy(std::function<void(std::string_view satir)> yakalayici);
