// TEMPORARY: the request and reply helpers of http_sunucu.h for the unit
// tests of the handlers, until http_sunucu.cpp defines them. Remove this
// file when it does (the two would define the same functions).
#include <algorithm>
#include <cctype>
#include <iterator>

#include "http_sunucu.h"

namespace http {
namespace {

bool esitHarfDuyarsiz(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

const std::string* Istek::baslik(std::string_view ad) const {
  for (const auto& [a, d] : basliklar) {
    if (esitHarfDuyarsiz(a, ad)) return &d;
  }
  return nullptr;
}

std::string Istek::govdeOku(std::size_t sinir) const { return govdeOkuyucu ? govdeOkuyucu(sinir) : std::string(); }

void Cevap::baslikKoy(std::string_view ad, std::string_view deger) {
  auto ayni = [&](const auto& b) { return esitHarfDuyarsiz(b.first, ad); };
  auto ilk = std::find_if(basliklar.begin(), basliklar.end(), ayni);
  if (ilk == basliklar.end()) {
    basliklar.emplace_back(std::string(ad), std::string(deger));
    return;
  }
  ilk->second = std::string(deger);
  basliklar.erase(std::remove_if(std::next(ilk), basliklar.end(), ayni), basliklar.end());
}

const std::string* Cevap::baslik(std::string_view ad) const {
  for (const auto& [a, d] : basliklar) {
    if (esitHarfDuyarsiz(a, ad)) return &d;
  }
  return nullptr;
}

}  // namespace http
