// Fault points of the update path, for the tests that kill the agent in the
// middle of an attempt. They exist only in a build configured with
// TVR_HATA_NOKTALARI=ON; in every other build both calls below are empty
// inline functions, and the agent reads no environment variable for them.
#pragma once

#include <chrono>

#ifdef TVR_HATA_NOKTALARI

/// Ends the process at once, as a power cut or a kill would (no status, no
/// log line, no clean-up), when TVR_HATA_NOKTASI names the point `ad`.
void hataNoktasi(const char* ad);

/// Throws an exception that nobody catches, as a fault in the program
/// would, when TVR_HATA_NOKTASI names the point `ad`.
void hataFirlat(const char* ad);

/// The wait before the first update attempt: `olagan`, or the whole number
/// of seconds in TVR_HATA_ILK_BEKLEME when it holds one.
std::chrono::seconds ilkBeklemeSuresi(std::chrono::seconds olagan);

/// Ends the own process abruptly, as SIGKILL or TerminateProcess from
/// outside would; the platform's own file defines it.
[[noreturn]] void surecOldur();

#else

inline void hataNoktasi(const char*) {}
inline void hataFirlat(const char*) {}
inline std::chrono::seconds ilkBeklemeSuresi(std::chrono::seconds olagan) { return olagan; }

#endif
