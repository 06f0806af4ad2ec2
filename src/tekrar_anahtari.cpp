#include "tekrar_anahtari.h"

bool tekrarAnahtariGecerli(std::string_view anahtar) {
  if (anahtar.empty() || anahtar.size() > 255) return false;
  for (unsigned char c : anahtar)
    if (c < 0x21 || c > 0x7E) return false;
  return true;
}

TekrarTablosu::Sonuc TekrarTablosu::basla(const std::string& anahtar, const Parmakizi& parmakizi,
                                          Saat::time_point simdi) {
  std::lock_guard k(kilit_);
  temizle(simdi);
  auto [it, yeni] = girisler_.try_emplace(anahtar);
  Giris& g = it->second;
  if (yeni) {
    g.parmakizi = parmakizi;
    g.zaman = simdi;
    return {Karar::yeni, {}, {}, 0};
  }
  if (g.suruyor) return {Karar::suruyor, {}, {}, 0};
  if (g.parmakizi != parmakizi) return {Karar::baskaIstek, {}, {}, 0};
  return {Karar::tekrar, g.cevap, g.yazici, g.bayt, g.durum};
}

void TekrarTablosu::bitir(const std::string& anahtar, bool sakla, std::string cevap,
                          std::string yazici, std::size_t bayt, Saat::time_point simdi,
                          unsigned durum) {
  std::lock_guard k(kilit_);
  auto it = girisler_.find(anahtar);
  if (it == girisler_.end() || !it->second.suruyor) return;
  if (!sakla) {
    girisler_.erase(it);
    return;
  }
  Giris& g = it->second;
  g.suruyor = false;
  g.zaman = simdi;
  g.cevap = std::move(cevap);
  g.yazici = std::move(yazici);
  g.bayt = bayt;
  g.durum = durum;
  sira_.emplace_back(anahtar, simdi);
  temizle(simdi);
}

std::size_t TekrarTablosu::boyut() const {
  std::lock_guard k(kilit_);
  return girisler_.size();
}

void TekrarTablosu::temizle(Saat::time_point simdi) {
  while (!sira_.empty() && (sira_.size() > sinir || simdi - sira_.front().second >= omur)) {
    girisler_.erase(sira_.front().first);
    sira_.pop_front();
  }
}
