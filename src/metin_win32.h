// Text between our UTF-8 strings and the wide strings of the Windows API,
// and the system's message for an error code.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "metin.h"

namespace metin {

inline std::wstring genis(std::string_view s) {
  if (s.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

inline std::string dar(std::wstring_view w) {
  if (w.empty()) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
  return s;
}

/// What FormatMessageW holds for `kod`, inserts left as they stand, without
/// the line end and spaces at its end; empty when there is none. `modul`:
/// a module whose message table is read before the system's (WinHTTP's
/// codes are in winhttp.dll); `dil`: a language asked for first, before the
/// one the system chooses (0).
inline std::string formatMesaji(DWORD kod, HMODULE modul = nullptr, LANGID dil = 0) {
  DWORD bayraklar =
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  if (modul) bayraklar |= FORMAT_MESSAGE_FROM_HMODULE;
  std::wstring w;
  for (LANGID d : {dil, LANGID(0)}) {
    wchar_t* tampon = nullptr;
    const DWORD n =
        ::FormatMessageW(bayraklar, modul, kod, d, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
    if (n && tampon) w.assign(tampon, n);
    if (tampon) ::LocalFree(tampon);
    if (!w.empty() || d == 0) break;
  }
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  return dar(w);
}

/// The system's text for an error code; the number when the system has
/// none; nedenYok for 0.
inline std::string sistemMesaji(DWORD kod) {
  if (kod == ERROR_SUCCESS) return nedenYok;
  std::string m = formatMesaji(kod);
  return m.empty() ? metniYokHata(kod) : m;
}

}  // namespace metin
