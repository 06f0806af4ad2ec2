#include "is_defteri.h"

void IsDefteri::ekle(spooler::DWORD no, std::string_view yazici) {
  std::lock_guard k(kilit_);
  // An older job of the same number stays until it ages out: every look-up
  // goes from the newest end, so it is never found.
  if (isler_.size() < sinir) {
    isler_.push_back({no, std::string(yazici), IsDurumu::kuyrukta});
    return;
  }
  Kayit& yer = isler_[sonraki_];
  yer.no = no;
  yer.yazici.assign(yazici);
  yer.sonDurum = IsDurumu::kuyrukta;
  sonraki_ = (sonraki_ + 1) % sinir;
}

std::size_t IsDefteri::geri(std::size_t i) const {
  // Until the ring is full the newest is at the end; then just before sonraki_.
  const std::size_t n = isler_.size();
  const std::size_t enYeni = n < sinir ? n - 1 : (sonraki_ + sinir - 1) % sinir;
  return (enYeni + n - i) % n;
}

std::optional<std::size_t> IsDefteri::ara(spooler::DWORD no) const {
  // Recent jobs are asked for most: look from the newest end.
  for (std::size_t i = 0; i < isler_.size(); ++i)
    if (isler_[geri(i)].no == no) return geri(i);
  return std::nullopt;
}

std::optional<IsDefteri::Kayit> IsDefteri::bul(spooler::DWORD no) const {
  std::lock_guard k(kilit_);
  const auto yer = ara(no);
  if (!yer) return std::nullopt;
  return isler_[*yer];
}

void IsDefteri::durumYaz(spooler::DWORD no, IsDurumu durum) {
  std::lock_guard k(kilit_);
  if (const auto yer = ara(no)) isler_[*yer].sonDurum = durum;
}
