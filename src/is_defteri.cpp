#include "is_defteri.h"

#include <algorithm>

void IsDefteri::ekle(spooler::DWORD no, std::string yazici) {
  std::lock_guard k(kilit_);
  // An older job of the same number stays until it ages out: every look-up
  // goes from the newest end, so it is never found.
  if (isler_.size() >= sinir) isler_.pop_front();
  isler_.push_back({no, std::move(yazici), IsDurumu::kuyrukta});
}

std::optional<IsDefteri::Kayit> IsDefteri::bul(spooler::DWORD no) const {
  std::lock_guard k(kilit_);
  // Recent jobs are asked for most: look from the newest end.
  auto it = std::find_if(isler_.rbegin(), isler_.rend(), [no](const Kayit& i) { return i.no == no; });
  if (it == isler_.rend()) return std::nullopt;
  return *it;
}

void IsDefteri::durumYaz(spooler::DWORD no, IsDurumu durum) {
  std::lock_guard k(kilit_);
  auto it = std::find_if(isler_.rbegin(), isler_.rend(), [no](const Kayit& i) { return i.no == no; });
  if (it != isler_.rend()) it->sonDurum = durum;
}
