// The fault-point build's abrupt end on Linux; empty in every other build.
#include "hata_noktasi.h"

#ifdef TVR_HATA_NOKTALARI

#include <signal.h>
#include <unistd.h>

#include <cstdlib>

void surecOldur() {
  // A signal sent to oneself is delivered before kill returns.
  ::kill(::getpid(), SIGKILL);
  std::abort();
}

#endif
