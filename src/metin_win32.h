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

/// The system's text for an error code, without its line end; the number
/// when the system has none; nedenYok for 0.
inline std::string sistemMesaji(DWORD kod) {
  if (kod == ERROR_SUCCESS) return nedenYok;
  wchar_t* tampon = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, kod, 0, reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::wstring w = n && tampon ? std::wstring(tampon, n) : std::wstring();
  if (tampon) ::LocalFree(tampon);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  if (w.empty()) return "winapi error #" + std::to_string(kod);
  return dar(w);
}

}  // namespace metin
