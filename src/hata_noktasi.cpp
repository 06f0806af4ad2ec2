// The fault-point build's hooks; compiled empty in every other build.
#include "hata_noktasi.h"

#ifdef TVR_HATA_NOKTALARI

#include <charconv>
#include <stdexcept>
#include <string>

#include "platform.h"

void hataNoktasi(const char* ad) {
  // Unset reads as empty, which must name no point.
  const std::string nokta = platform::ortam("TVR_HATA_NOKTASI");
  if (!nokta.empty() && nokta == ad) surecOldur();
}

void hataFirlat(const char* ad) {
  const std::string nokta = platform::ortam("TVR_HATA_NOKTASI");
  if (!nokta.empty() && nokta == ad) throw std::runtime_error(std::string("hata noktasi ") + ad);
}

std::chrono::seconds ilkBeklemeSuresi(std::chrono::seconds olagan) {
  const std::string metin = platform::ortam("TVR_HATA_ILK_BEKLEME");
  long saniye = 0;
  const auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), saniye);
  if (metin.empty() || hata != std::errc() || son != metin.data() + metin.size() || saniye < 0)
    return olagan;
  return std::chrono::seconds(saniye);
}

#endif
