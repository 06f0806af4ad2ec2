// Test helper: asks a running agent to close the ways Windows does, through
// the top-level window whose class is the first argument (waiting up to
// 10 s for it to appear). The second argument says how:
//   kapat   posts WM_CLOSE (what Restart Manager sends an application that
//           did not close on the session messages)
//   oturum  sends WM_QUERYENDSESSION with ENDSESSION_CLOSEAPP, as Restart
//           Manager does, then, when the answer is TRUE, posts WM_ENDSESSION
//           with TRUE
//   vazgec  the same query, then WM_ENDSESSION with FALSE (the end was
//           called off), sent so that it has been handled when this
//           returns, then the query again, which must still get TRUE
// Exit code 0 when the messages went out, 2 when no such window appeared,
// 3 when the window answered the query with FALSE or not at all, 1 when a
// message could not be sent.
#include <windows.h>

#include <cstdio>
#include <string_view>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HWND pencere = nullptr;
  for (int i = 0; i < 100 && !pencere; ++i) {
    pencere = ::FindWindowW(argv[1], nullptr);
    if (!pencere) ::Sleep(100);
  }
  if (!pencere) return 2;
  const std::wstring_view nasil = argv[2];
  if (nasil == L"kapat") return ::PostMessageW(pencere, WM_CLOSE, 0, 0) ? 0 : 1;
  DWORD_PTR cevap = 0;
  if (!::SendMessageTimeoutW(pencere, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_ABORTIFHUNG,
                             10000, &cevap)) {
    std::fprintf(stderr, "WM_QUERYENDSESSION: error %lu\n", ::GetLastError());
    return 3;
  }
  if (cevap != TRUE) {
    std::fprintf(stderr, "WM_QUERYENDSESSION answered %llu\n",
                 static_cast<unsigned long long>(cevap));
    return 3;
  }
  if (nasil == L"oturum")
    return ::PostMessageW(pencere, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP) ? 0 : 1;
  if (nasil == L"vazgec") {
    // Once under Wine (in about 95 runs) this send failed although the
    // window had just answered the query; its error is printed, the send
    // tried again, and a last query shows the window still answering.
    bool gitti = false;
    for (int deneme = 0; deneme < 3 && !gitti; ++deneme) {
      gitti = ::SendMessageTimeoutW(pencere, WM_ENDSESSION, FALSE, ENDSESSION_CLOSEAPP, SMTO_NORMAL,
                                    10000, &cevap) != 0;
      if (!gitti) {
        std::fprintf(stderr, "WM_ENDSESSION: error %lu\n", ::GetLastError());
        ::Sleep(200);
      }
    }
    if (!gitti) return 1;
    cevap = 0;
    if (!::SendMessageTimeoutW(pencere, WM_QUERYENDSESSION, 0, ENDSESSION_CLOSEAPP, SMTO_NORMAL,
                               10000, &cevap) ||
        cevap != TRUE) {
      std::fprintf(stderr, "after WM_ENDSESSION the window no longer answers: error %lu\n",
                   ::GetLastError());
      return 1;
    }
    return 0;
  }
  return 2;
}
