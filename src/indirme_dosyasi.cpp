/*
 * Collects a file's first bytes through `parcaParcaOku` and stops reading once it has enough.
 */
#include "indirme_dosyasi.h"

#include <algorithm>

namespace indirme {

std::string ilkBaytlar(const std::string& yol, std::size_t n) {
  std::string bas;
  if (n == 0) return bas;
  // The result is ignored because stopping early also gives false.
  parcaParcaOku(yol, [&](const char* veri, std::size_t uzunluk) {
    bas.append(veri, std::min(uzunluk, n - bas.size()));
    return bas.size() < n;
  });
  return bas;
}

}  // namespace indirme
