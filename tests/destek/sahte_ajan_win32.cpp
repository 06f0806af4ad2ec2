// Entry point of TavrinelZebraAjaniSahte on Windows: the agent over the
// scripted fake spooler, a GUI-subsystem program like the real one.
#include <windows.h>

#include "ajan.h"
#include "spooler_sahte.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) { ajanCalistir(ortamdanSahteSpooler()); }
