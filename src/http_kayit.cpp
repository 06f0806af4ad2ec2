#include "http_kayit.h"

#include "isci_havuzu.h"
#include "soket.h"

namespace http {

namespace {

/// A connection idle for less than this is not closed for want of
/// descriptors: one accepted a moment ago has its first request in flight.
constexpr auto enAzBosta = std::chrono::milliseconds(250);

}  // namespace

void KayitliBaglanti::kes() {
  std::lock_guard k(kesKilidi_);
  if (!kapali_) soket::baglantiyiKes(yerel_);
}

bool KayitliBaglanti::kapanisiIsaretle() {
  std::lock_guard k(kesKilidi_);
  if (kapali_) return false;
  kapali_ = true;
  return true;
}

bool OturumKaydi::ekle(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  if (kapaniyor_) return false;
  hepsi_.insert(b);
  return true;
}

void OturumKaydi::cikar(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  hepsi_.erase(b);
  if (b->bostaKancasi_.is_linked()) bosta_.erase(bosta_.iterator_to(*b));
  isleyicidenCik(b);
}

void OturumKaydi::bostaOldu(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  if (b->bostaKancasi_.is_linked()) return;
  bosta_.push_back(*b);
  b->bostaSaati_ = std::chrono::steady_clock::now();
}

void OturumKaydi::bostaBitti(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  if (b->bostaKancasi_.is_linked()) bosta_.erase(bosta_.iterator_to(*b));
}

bool OturumKaydi::isleyiciBasliyor(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  if (kapaniyor_) return false;
  if (!b->isleyicide_) {
    b->isleyicide_ = true;
    ++isleniyor_;
  }
  return true;
}

void OturumKaydi::isleyiciBitti(KayitliBaglanti* b) {
  std::lock_guard k(kilit_);
  isleyicidenCik(b);
}

void OturumKaydi::isleyicidenCik(KayitliBaglanti* b) {
  if (!b->isleyicide_) return;
  b->isleyicide_ = false;
  if (--isleniyor_ == 0) isleyiciYok_.notify_all();
}

std::size_t OturumKaydi::bostalariKes(std::size_t n, std::chrono::steady_clock::time_point simdi) {
  std::lock_guard k(kilit_);
  std::size_t kesilen = 0;
  for (auto i = bosta_.begin(); kesilen < n && i != bosta_.end();) {
    if (simdi - i->bostaSaati_ < enAzBosta) break;  // the rest are younger still
    // A request that has arrived but is not read yet: not idle.
    if (soket::okunmayiBekleyen(i->yerel_) > 0) {
      ++i;
      continue;
    }
    KayitliBaglanti& b = *i;
    i = bosta_.erase(i);
    b.kes();
    ++kesilen;
  }
  return kesilen;
}

std::size_t OturumKaydi::sayi() const {
  std::lock_guard k(kilit_);
  return hepsi_.size();
}

bool OturumKaydi::kapaniyor() const { return kapaniyor_; }

void OturumKaydi::kapat(std::chrono::milliseconds sure) {
  std::unique_lock k(kilit_);
  kapaniyor_ = true;
  for (KayitliBaglanti* b : hepsi_)
    if (!b->isleyicide_) b->kes();
  // A handler that closes the server would wait for itself.
  if (!IsciHavuzu::mesgulIcinde()) isleyiciYok_.wait_for(k, sure, [&] { return isleniyor_ == 0; });
  for (KayitliBaglanti* b : hepsi_) b->kes();
}

}  // namespace http
