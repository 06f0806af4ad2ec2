// Entry point of the Linux agent. Command-line arguments are not read.
#include <malloc.h>

#include "ajan.h"

int main() {
  // glibc gives each new thread an arena of its own (up to eight per core),
  // and an arena keeps the pages it once held: with the threads a blocking
  // spooler makes the server start, memory would creep for minutes. Two
  // arenas serve two cores without contention worth measuring.
  mallopt(M_ARENA_MAX, 2);
  ajanCalistir(spooler::sistem());
}
