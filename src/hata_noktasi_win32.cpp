// The fault-point build's abrupt end on Windows; empty in every other build.
#include "hata_noktasi.h"

#ifdef TVR_HATA_NOKTALARI

#include <windows.h>

#include <cstdlib>

void surecOldur() {
  // 128 + 9: the code a shell shows for a process that SIGKILL ended.
  ::TerminateProcess(::GetCurrentProcess(), 137);
  std::abort();
}

#endif
