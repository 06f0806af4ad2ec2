#include "kayit_paketi.h"

void KayitPaketi::ekle(Metinler metinler) { kayitlar_.push_back(std::move(metinler)); }

std::size_t KayitPaketi::boyut() const {
  std::size_t b = kayitlar_.size() * kayitBoyu_;
  for (const auto& k : kayitlar_)
    for (const auto& m : k)
      if (m) b += (m->size() + 1) * sizeof(spooler::WCHAR);
  return b;
}

std::vector<KayitPaketi::Yerler> KayitPaketi::metinleriYaz(std::uint8_t* tampon) const {
  std::vector<Yerler> yerler;
  yerler.reserve(kayitlar_.size());
  // The texts start behind the last record; a record's size keeps them aligned.
  auto* son = reinterpret_cast<spooler::WCHAR*>(tampon + kayitlar_.size() * kayitBoyu_);
  for (const auto& k : kayitlar_) {
    Yerler& y = yerler.emplace_back();
    for (const auto& m : k) {
      if (!m) {
        y.push_back(nullptr);
        continue;
      }
      std::memcpy(son, m->c_str(), (m->size() + 1) * sizeof(spooler::WCHAR));
      y.push_back(son);
      son += m->size() + 1;
    }
  }
  return yerler;
}
