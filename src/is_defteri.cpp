#include "is_defteri.h"

std::uint64_t IsDefteri::ekle(spooler::DWORD no, std::string_view yazici,
                              std::optional<Saat::time_point> sonSure,
                              std::optional<std::uint64_t>* cikan) {
  std::lock_guard k(kilit_);
  const std::uint64_t sira = ++sonSira_;
  // An older job of the same number stays until it ages out: every look-up
  // goes from the newest end, so it is never found.
  if (isler_.size() < sinir) {
    isler_.push_back({no, std::string(yazici), IsDurumu::kuyrukta, sira, sonSure});
    return sira;
  }
  Kayit& yer = isler_[sonraki_];
  if (cikan && yer.sonSure) *cikan = yer.sira;
  yer.no = no;
  yer.yazici.assign(yazici);
  yer.sonDurum = IsDurumu::kuyrukta;
  yer.sira = sira;
  yer.sonSure = sonSure;
  yer.iptalEdildi = yer.sureDoldu = false;
  sonraki_ = (sonraki_ + 1) % sinir;
  return sira;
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

std::optional<IsDefteri::Kayit> IsDefteri::siraIle(std::uint64_t sira) const {
  std::lock_guard k(kilit_);
  for (const Kayit& is : isler_)
    if (is.sira == sira) return is;
  return std::nullopt;
}

void IsDefteri::durumYaz(spooler::DWORD no, IsDurumu durum) {
  std::lock_guard k(kilit_);
  // A look at the spooler that began before this agent cancelled the job
  // must not undo it: once gone from a Windows queue, what was said last
  // decides whether it counts as sent.
  if (const auto yer = ara(no); yer && !isler_[*yer].iptalEdildi) isler_[*yer].sonDurum = durum;
}

bool IsDefteri::iptalYaz(std::uint64_t sira, bool sureDoldu) {
  std::lock_guard k(kilit_);
  for (Kayit& is : isler_) {
    if (is.sira != sira) continue;
    is.sonDurum = IsDurumu::iptal;
    is.sureDoldu = is.sureDoldu || sureDoldu;
    is.iptalEdildi = true;
    return true;
  }
  return false;
}
