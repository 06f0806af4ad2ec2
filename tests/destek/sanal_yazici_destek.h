// For tests that print through a real spooler to the virtual label printer
// of the test fixture (tests/fikstur/sanal_yazici.py), which stores every job it
// receives as a file is-<n>.bin in the folder TVR_SANAL_YAZICI_ISLERI.
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace sanal_yazici {

/// The Windows build runs its tests under Wine.
inline constexpr bool windowsYapisi = std::filesystem::path::preferred_separator == '\\';

/// The contents of every job in `klasor` so far.
inline std::vector<std::string> isler(const std::string& klasor) {
  std::vector<std::string> sonuc;
  std::filesystem::path yol = klasor;
  // Under Wine a Linux path is reached through drive Z:.
  if (!klasor.empty() && klasor[0] == '/' && windowsYapisi) yol = "Z:" + klasor;
  std::error_code hata;
  for (auto& giris : std::filesystem::directory_iterator(yol, hata)) {
    if (giris.path().filename().string().rfind("is-", 0) != 0) continue;
    std::ifstream f(giris.path(), std::ios::binary);
    std::ostringstream icerik;
    icerik << f.rdbuf();
    sonuc.push_back(icerik.str());
  }
  return sonuc;
}

/// Waits (the spooler hands a job on a little after EndDocPrinter) until at
/// least `beklenen` jobs hold exactly `bayt`, or 20 s have passed; gives how
/// many do.
template <typename IsListesi>
int varisSayisi(IsListesi isListesi, const std::string& bayt, int beklenen = 1) {
  auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int n = 0;
  do {
    auto hepsi = isListesi();
    n = int(std::count(hepsi.begin(), hepsi.end(), bayt));
    if (n >= beklenen) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (std::chrono::steady_clock::now() < son);
  return n;
}

/// A label no other test run sends, so that its arrival can be recognised.
inline std::string essizEtiket(const std::string& govde) {
  static thread_local std::mt19937_64 rastgele(std::random_device{}());
  return "^XA^FX " + std::to_string(rastgele()) + "\r\n" + govde + "^XZ\n";
}

}  // namespace sanal_yazici
