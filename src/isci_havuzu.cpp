#include "isci_havuzu.h"

#include <exception>
#include <string>
#include <system_error>

namespace {
// Per thread, not per pool: busy work ends deep inside the work source, which
// hands the pool thread no way back to its own entry, and mesgulIcinde() is
// asked by code that holds no pool at all.
/// Set when this thread left busy work while another thread was free.
thread_local bool fazlaIsci = false;
/// Depth of busy work on this thread.
thread_local int mesgulDerinligi = 0;
}  // namespace

IsciHavuzu::IsciHavuzu(IsCalistir isCalistir, Ayarlar ayarlar, Gunluk gunluk,
                       IsParcacigiBaslat baslat)
    : isCalistir_(std::move(isCalistir)),
      ayarlar_(ayarlar),
      gunluk_(std::move(gunluk)),
      baslat_(std::move(baslat)) {
  if (ayarlar_.enFazla < 1) ayarlar_.enFazla = 1;
  if (!baslat_) baslat_ = [](std::function<void()> f) { return std::thread(std::move(f)); };
}

IsciHavuzu::~IsciHavuzu() {
  durdur();
  topla();
}

void IsciHavuzu::topla() {
  std::list<std::thread> isciler;
  {
    std::lock_guard k(kilit_);
    isciler.swap(isciler_);
  }
  for (auto& t : isciler)
    if (t.joinable()) t.join();
  bitenleriTopla();
}

bool IsciHavuzu::mesgulIcinde() { return mesgulDerinligi > 0; }

std::size_t IsciHavuzu::calisanSayisi() const {
  std::lock_guard k(kilit_);
  return sayac_.calisan();
}

std::size_t IsciHavuzu::bekleyenSayisi() const {
  std::lock_guard k(kilit_);
  return bekleyen_.size();
}

void IsciHavuzu::derinlikArtir() { ++mesgulDerinligi; }

bool IsciHavuzu::bekleyeniCalistir() {
  BekleyenIs is;
  {
    std::lock_guard k(kilit_);
    if (bekleyen_.empty() || bitti_ || !girebilir()) return false;
    is = std::move(bekleyen_.front());
    bekleyen_.pop_front();
    mesgulSay();
  }
  ++mesgulDerinligi;
  try {
    is(false);
  } catch (const std::exception&) {
    // a failed piece of work takes only itself
  }
  mesgulBitti();
  return true;
}

void IsciHavuzu::isciEkle() {
  sonIhtiyac_ = std::chrono::steady_clock::now();
  if (sayac_.uyandir()) {
    parkSinyali_.notify_one();
    return;
  }
  sayac_.baslatildi();
  isciler_.emplace_back();
  auto ben = std::prev(isciler_.end());
  // The new thread looks at its entry only under kilit_, which the caller
  // holds until the assignment is done.
  try {
    *ben = baslat_([this, ben] { isciDongusu(ben); });
    baslatmaHatasi_ = false;
  } catch (const std::exception& e) {
    // The work waits for a thread that is free or started later.
    sayac_.baslatilamadi();
    isciler_.erase(ben);
    if (!baslatmaHatasi_ && gunluk_)
      gunluk_(std::string("is parcacigi baslatilamadi: ") + e.what());
    baslatmaHatasi_ = true;
  }
}

void IsciHavuzu::isciDongusu(std::list<std::thread>::iterator ben) {
  for (;;) {
    // Waiting busy work first: this thread has just left busy work or just
    // started, which is when the rules may let the work in.
    if (bekleyeniCalistir()) continue;
    std::optional<std::size_t> n;
    try {
      n = isCalistir_(ayarlar_.emeklilik);
    } catch (const std::exception&) {
      continue;  // a failed piece of work takes only itself
    }
    if (!n) return;
    if (fazlaIsci) {
      // Two free threads would wake each other for every piece of work:
      // one of them waits outside.
      fazlaIsci = false;
      if (!parkEt(ben)) return;
      continue;
    }
    if (*n > 0) continue;
    std::lock_guard k(kilit_);
    if (!bitti_ && sayac_.calisan() > 1 && sayac_.bos() > gerekenBos()) {
      sayac_.calisanBitti();
      bitenler_.push_back(std::move(*ben));
      isciler_.erase(ben);
      return;
    }
  }
}

bool IsciHavuzu::parkEt(std::list<std::thread>::iterator ben) {
  std::unique_lock k(kilit_);
  if (bitti_) return true;  // back to the source, which reports its end
  // Threads that leave their work together each saw another one free:
  // only as many park as leave one free thread.
  if (sayac_.calisan() <= 1 || sayac_.bos() <= gerekenBos() || !bekleyen_.empty()) return true;
  sayac_.parkEtti();
  for (;;) {
    if (parkSinyali_.wait_for(k, ayarlar_.emeklilik,
                              [&] { return bitti_ || sayac_.uyandirilanVar(); })) {
      sayac_.parktanCikti();
      return true;
    }
    // It ends once no thread has been wanted for a while, not after its own
    // time parked: under a steady load it would soon be started again, and
    // every new thread leaves memory behind.
    if (std::chrono::steady_clock::now() - sonIhtiyac_ >= ayarlar_.emeklilik) break;
  }
  sayac_.parktaBitti();
  bitenler_.push_back(std::move(*ben));
  isciler_.erase(ben);
  return false;
}

void IsciHavuzu::bitenleriTopla() {
  std::vector<std::thread> birlesecek;
  {
    std::lock_guard k(kilit_);
    birlesecek.swap(bitenler_);
  }
  for (auto& t : birlesecek)
    if (t.joinable()) t.join();
}

void IsciHavuzu::mesgulOl() {
  ++mesgulDerinligi;
  std::lock_guard k(kilit_);
  mesgulSay();
}

void IsciHavuzu::mesgulSay() {
  sayac_.girdi();
  if (sayac_.mesgul() + ayarlar_.serbest >= sayac_.calisan() && !izleniyor_)
    isciSinyali_.notify_one();
}

void IsciHavuzu::mesgulBitti() {
  --mesgulDerinligi;
  std::lock_guard k(kilit_);
  sayac_.cikti();
  if (sayac_.calisan() > 1 && sayac_.bos() > gerekenBos()) fazlaIsci = true;
}

void IsciHavuzu::durdur() {
  std::deque<BekleyenIs> birakilan;  // dropped outside the lock: it may end what it holds
  std::lock_guard k(kilit_);
  bitti_ = true;
  birakilan.swap(bekleyen_);
  isciSinyali_.notify_all();
  parkSinyali_.notify_all();
}

void IsciHavuzu::izle() {
  std::unique_lock k(kilit_);
  if (bitti_) return;
  isciEkle();
  // Another thread is wanted: the source has fewer free threads than it
  // keeps (its only one went into busy work), or every thread that may
  // enter busy work is in it, or work waits for a thread.
  auto hepsiMesgul = [&] {
    const std::size_t bos = sayac_.bos(), mesgul = sayac_.mesgul();
    if (sayac_.calisan() >= ayarlar_.enFazla + ayarlar_.serbest) return false;
    if (ayarlar_.serbest == 0) return bos == 0 && mesgul < ayarlar_.enFazla;
    return bos < ayarlar_.serbest || (!bekleyen_.empty() && mesgul < ayarlar_.enFazla);
  };
  while (!bitti_) {
    izleniyor_ = false;
    isciSinyali_.wait(k, [&] { return bitti_ || hepsiMesgul(); });
    if (bitti_) break;
    // Watched while busy work keeps coming, without a signal for each: with
    // one thread every handler makes all threads busy.
    izleniyor_ = true;
    while (!bitti_) {
      // Most work is done in microseconds; only threads that all stay busy
      // (a hung spooler call) are worth another. Work that keeps finishing
      // is slow, not stuck.
      const std::uint64_t onceGiren = sayac_.giren(), onceBiten = sayac_.biten();
      const std::chrono::milliseconds bekleme =
          sayac_.calisan() < 1 + ayarlar_.serbest + ayarlar_.hizliEklenen
              ? ayarlar_.yeniIsciBeklemesi
              : ayarlar_.asiliIsciBeklemesi;
      isciSinyali_.wait_for(k, bekleme, [&] { return bitti_; });
      if (bitti_) break;
      if (hepsiMesgul() && sayac_.biten() == onceBiten) {
        isciEkle();
      } else if (!hepsiMesgul() && sayac_.giren() == onceGiren) {
        break;  // quiet: back to waiting for a signal
      }
      if (!bitenler_.empty()) {
        k.unlock();
        bitenleriTopla();
        k.lock();
      }
    }
  }
}
