#include "kayit_paketi.h"

void KayitPaketi::ekle(Metinler metinler) {
  const Metinler& m = sahipli_.emplace_back(std::move(metinler));
  for (const auto& metin : m) metinEkle(metin ? &*metin : nullptr);
  kayitBitti();
}
