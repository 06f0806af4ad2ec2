// Entry point of TavrinelZebraAjaniSahte on Linux: the agent over the
// scripted fake spooler, with the real agent's memory settings.
#include <malloc.h>

#include "ajan.h"
#include "spooler_sahte.h"

int main() {
  // As the real agent (src/main_posix.cpp): two arenas, so that memory
  // figures of the two compare.
  mallopt(M_ARENA_MAX, 2);
  ajanCalistir(ortamdanSahteSpooler());
}
