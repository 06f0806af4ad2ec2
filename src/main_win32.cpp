// Entry point of the Windows agent: a GUI-subsystem program with no visible
// window (only a hidden one, see platform::kapanisIstegiDinle), so that no
// console ever opens. Command-line arguments are not read.
#include <windows.h>

#include "ajan.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { ajanCalistir(spooler::sistem()); }
