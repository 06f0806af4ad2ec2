// Test helper: asks a running agent to close, as an installer's Restart
// Manager does, by posting WM_CLOSE to the top-level window of the class
// given as the first argument (waiting up to 10 s for it to appear).
// Exit code 0 when the message was posted, 2 when no such window appeared.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  for (int i = 0; i < 100; ++i) {
    if (HWND pencere = ::FindWindowW(argv[1], nullptr)) return ::PostMessageW(pencere, WM_CLOSE, 0, 0) ? 0 : 1;
    ::Sleep(100);
  }
  return 2;
}
