// The pool with fake work and no HTTP: work that blocks while marked busy,
// taken from a queue the test fills.
#include "isci_havuzu.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

/// A queue of work; a pool thread takes one piece at a time.
class IsKuyrugu {
 public:
  void ekle(std::function<void()> is) {
    std::lock_guard k(m_);
    isler_.push_back(std::move(is));
    cv_.notify_one();
  }
  std::optional<std::size_t> birTane(std::chrono::milliseconds bekleme) {
    std::unique_lock k(m_);
    if (!cv_.wait_for(k, bekleme, [&] { return bitti_ || !isler_.empty(); })) return 0;
    if (isler_.empty()) return std::nullopt;  // ended, nothing left
    auto is = std::move(isler_.front());
    isler_.pop_front();
    k.unlock();
    is();
    return 1;
  }
  void bitir() {
    std::lock_guard k(m_);
    bitti_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> isler_;
  bool bitti_ = false;
};

/// A latch busy work waits at; counts those that reached it.
struct Kapi {
  std::mutex m;
  std::condition_variable cv;
  bool acik = false;
  int gelen = 0;
  void bekle() {
    std::unique_lock k(m);
    ++gelen;
    cv.notify_all();
    cv.wait(k, [&] { return acik; });
  }
  bool gelenOlur(int n, std::chrono::milliseconds sure = 30s) {
    std::unique_lock k(m);
    return cv.wait_for(k, sure, [&] { return gelen >= n; });
  }
  int sayi() {
    std::lock_guard k(m);
    return gelen;
  }
  void ac() {
    std::lock_guard k(m);
    acik = true;
    cv.notify_all();
  }
};

/// Polls until the condition holds or the time is up.
bool olur(const std::function<bool()>& kosul, std::chrono::milliseconds sure = 30s) {
  const auto son = std::chrono::steady_clock::now() + sure;
  while (!kosul()) {
    if (std::chrono::steady_clock::now() > son) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

struct HavuzDuzeni {
  IsKuyrugu kuyruk;
  Kapi kapi;
  std::mutex logKilidi;
  std::vector<std::string> loglar;
  std::unique_ptr<IsciHavuzu> havuz;
  std::future<void> izleyen;

  void kur(IsciHavuzu::Ayarlar a, IsciHavuzu::IsParcacigiBaslat baslat = {}) {
    havuz = std::make_unique<IsciHavuzu>(
        [this](std::chrono::milliseconds t) { return kuyruk.birTane(t); }, a,
        [this](std::string_view s) {
          std::lock_guard k(logKilidi);
          loglar.emplace_back(s);
        },
        std::move(baslat));
    izleyen = std::async(std::launch::async, [this] { havuz->izle(); });
  }
  /// Work that blocks at the gate, marked busy as a handler is.
  void blokeliIs() {
    kuyruk.ekle([this] {
      IsciHavuzu::Mesgul m(*havuz);
      kapi.bekle();
    });
  }
  ~HavuzDuzeni() {
    kapi.ac();
    if (!havuz) return;
    havuz->durdur();
    izleyen.wait();
    kuyruk.bitir();
    havuz->topla();
  }
};

TEST(IsciHavuzu, AddsThreadsWhileAllAreBusyUpToItsMaximum) {
  HavuzDuzeni d;
  IsciHavuzu::Ayarlar a;
  a.enFazla = 3;
  d.kur(a);
  for (int i = 0; i < 5; ++i) d.blokeliIs();
  ASSERT_TRUE(d.kapi.gelenOlur(3)) << "blocked work held up the work behind it";
  // The maximum holds: the rest waits for a thread.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(d.kapi.sayi(), 3);
  EXPECT_LE(d.havuz->calisanSayisi(), 3u);
  d.kapi.ac();
  EXPECT_TRUE(d.kapi.gelenOlur(5));
}

TEST(IsciHavuzu, WorkThatReturnsAtOnceNeedsNoSecondThread) {
  HavuzDuzeni d;
  d.kur({});
  std::atomic<int> biten{0};
  for (int i = 0; i < 200; ++i)
    d.kuyruk.ekle([&] {
      IsciHavuzu::Mesgul m(*d.havuz);
      ++biten;
    });
  ASSERT_TRUE(olur([&] { return biten == 200; }));
  EXPECT_EQ(d.havuz->calisanSayisi(), 1u);
}

TEST(IsciHavuzu, SurplusThreadsRetireOnceIdle) {
  HavuzDuzeni d;
  IsciHavuzu::Ayarlar a;
  a.enFazla = 4;
  a.emeklilik = 100ms;
  d.kur(a);
  for (int i = 0; i < 4; ++i) d.blokeliIs();
  ASSERT_TRUE(d.kapi.gelenOlur(4));
  EXPECT_EQ(d.havuz->calisanSayisi(), 4u);
  d.kapi.ac();
  EXPECT_TRUE(olur([&] { return d.havuz->calisanSayisi() == 1; })) << d.havuz->calisanSayisi();
}

TEST(IsciHavuzu, AThreadThatCannotStartIsLoggedAndTheWorkWaits) {
  HavuzDuzeni d;
  IsciHavuzu::Ayarlar a;
  a.enFazla = 3;
  std::atomic<int> deneme{0};
  std::atomic<bool> izin{true};
  d.kur(a, [&](std::function<void()> f) {
    ++deneme;
    if (!izin)
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    return std::thread(std::move(f));
  });
  ASSERT_TRUE(olur([&] { return d.havuz->calisanSayisi() == 1; }));
  izin = false;
  d.blokeliIs();
  d.blokeliIs();
  ASSERT_TRUE(d.kapi.gelenOlur(1));
  // The second piece waits while no thread can be started, and is not lost.
  ASSERT_TRUE(olur([&] { return deneme >= 4; }));
  EXPECT_EQ(d.kapi.sayi(), 1);
  {
    std::lock_guard k(d.logKilidi);
    ASSERT_EQ(d.loglar.size(), 1u) << "one line for a run of failures";
    EXPECT_NE(d.loglar[0].find("is parcacigi baslatilamadi"), std::string::npos) << d.loglar[0];
  }
  izin = true;
  EXPECT_TRUE(d.kapi.gelenOlur(2));
}

TEST(IsciHavuzu, KeepsAThreadFreeOfBusyWorkAndRunsWaitingWorkOnceInOrder) {
  HavuzDuzeni d;
  IsciHavuzu::Ayarlar a;
  a.enFazla = 1;  // one piece at a time: the order they start in is the order they ran in
  a.serbest = 1;
  d.kur(a);
  std::mutex m;
  std::vector<int> baslayan;  // under m
  std::vector<bool> yerinde;  // under m
  const auto ekle = [&](int i) {
    d.kuyruk.ekle([&d, &m, &baslayan, &yerinde, i] {
      d.havuz->mesgulCalistir([&d, &m, &baslayan, &yerinde, i](bool y) {
        {
          std::lock_guard k(m);
          baslayan.push_back(i);
          yerinde.push_back(y);
        }
        d.kapi.bekle();
      });
    });
  };
  ekle(0);
  ASSERT_TRUE(d.kapi.gelenOlur(1));
  for (int i = 1; i < 6; ++i) {
    ekle(i);
    ASSERT_TRUE(olur([&] { return d.havuz->bekleyenSayisi() == std::size_t(i); })) << i;
  }
  // The bound holds, and work that is not busy still runs: a thread is free for the source.
  std::promise<void> kosan;
  d.kuyruk.ekle([&] { kosan.set_value(); });
  ASSERT_EQ(kosan.get_future().wait_for(30s), std::future_status::ready)
      << "no thread left for the source";
  EXPECT_EQ(d.kapi.sayi(), 1);
  EXPECT_EQ(d.havuz->bekleyenSayisi(), 5u);
  d.kapi.ac();
  ASSERT_TRUE(d.kapi.gelenOlur(6));
  EXPECT_TRUE(olur([&] { return d.havuz->bekleyenSayisi() == 0; }));
  std::lock_guard k(m);
  EXPECT_EQ(baslayan, (std::vector<int>{0, 1, 2, 3, 4, 5}))
      << "waiting work lost, run twice or out of order";
  // Those that waited ran outside the context that handed them over.
  for (std::size_t i = 1; i < yerinde.size(); ++i) EXPECT_FALSE(yerinde[i]) << i;
}

TEST(IsciHavuzu, WorkStillWaitingWhenStoppedIsDroppedNotRun) {
  HavuzDuzeni d;
  IsciHavuzu::Ayarlar a;
  a.enFazla = 1;
  a.serbest = 1;
  d.kur(a);
  std::atomic<int> kosan{0};
  for (int i = 0; i < 3; ++i)
    d.kuyruk.ekle([&] {
      d.havuz->mesgulCalistir([&](bool) {
        ++kosan;
        d.kapi.bekle();
      });
    });
  ASSERT_TRUE(d.kapi.gelenOlur(1));
  ASSERT_TRUE(olur([&] { return d.havuz->bekleyenSayisi() == 2; }));
  d.havuz->durdur();
  EXPECT_EQ(d.havuz->bekleyenSayisi(), 0u);
  d.kapi.ac();
  d.izleyen.wait();
  d.kuyruk.bitir();
  d.havuz->topla();
  EXPECT_EQ(kosan, 1);
}

// The counts alone, driven through the changes the pool makes to them.
enum class Adim { Baslat, Baslamadi, Bitir, Park, Uyandir, ParktanCik, ParktaBit, Gir, Cik };

struct Sayilar {
  std::size_t toplam, park, calisan, mesgul, bos;
  bool operator==(const Sayilar&) const = default;
  friend std::ostream& operator<<(std::ostream& o, const Sayilar& s) {
    return o << "toplam " << s.toplam << ", park " << s.park << ", calisan " << s.calisan
             << ", mesgul " << s.mesgul << ", bos " << s.bos;
  }
};

struct SayacDurumu {
  const char* ad;
  std::vector<Adim> adimlar;
  Sayilar sonra;
  int uyanan = 0;               // how many Uyandir steps found a parked thread
  bool uyandirilanVar = false;  // one woken has yet to leave its wait
};

TEST(IsciHavuzuSayaclari, EachChangeKeepsTheCountsConsistent) {
  using enum Adim;
  const SayacDurumu durumlar[] = {
      {"a started thread runs free", {Baslat}, {1, 0, 1, 0, 1}},
      {"a start that failed leaves no thread", {Baslat, Baslat, Baslamadi}, {1, 0, 1, 0, 1}},
      {"busy work is counted out of the free", {Baslat, Baslat, Gir}, {2, 0, 2, 1, 1}},
      {"an exit matches its entry", {Baslat, Baslat, Gir, Gir, Cik}, {2, 0, 2, 1, 1}},
      {"busy work on the caller's thread of a pool with none", {Gir}, {0, 0, 0, 1, 0}},
      {"a parked thread is not running", {Baslat, Baslat, Park}, {2, 1, 1, 0, 1}},
      {"a woken thread runs before it leaves its wait",
       {Baslat, Baslat, Park, Uyandir},
       {2, 0, 2, 0, 2},
       1,
       true},
      {"and leaving its wait changes nothing but its token",
       {Baslat, Baslat, Park, Uyandir, ParktanCik},
       {2, 0, 2, 0, 2},
       1},
      {"nobody parked: nobody to wake", {Baslat, Uyandir}, {1, 0, 1, 0, 1}},
      {"the end wakes a woken and a parked thread: each counted once",
       {Baslat, Baslat, Baslat, Park, Park, Uyandir, ParktanCik, ParktanCik},
       {3, 0, 3, 0, 3},
       1},
      {"a thread that ends parked leaves the running as they were",
       {Baslat, Baslat, Park, ParktaBit},
       {1, 0, 1, 0, 1}},
      {"a running thread that ends", {Baslat, Baslat, Bitir}, {1, 0, 1, 0, 1}},
  };
  for (const auto& d : durumlar) {
    IsciHavuzu::Sayaclar s;
    int uyanan = 0;
    for (std::size_t i = 0; i < d.adimlar.size(); ++i) {
      switch (d.adimlar[i]) {
        case Baslat:
          s.baslatildi();
          break;
        case Baslamadi:
          s.baslatilamadi();
          break;
        case Bitir:
          s.calisanBitti();
          break;
        case Park:
          s.parkEtti();
          break;
        case Uyandir:
          uyanan += s.uyandir();
          break;
        case ParktanCik:
          s.parktanCikti();
          break;
        case ParktaBit:
          s.parktaBitti();
          break;
        case Gir:
          s.girdi();
          break;
        case Cik:
          s.cikti();
          break;
      }
      EXPECT_TRUE(s.tutarli()) << d.ad << ", step " << i;
    }
    const Sayilar olan{s.toplam(), s.park(), s.calisan(), s.mesgul(), s.bos()};
    EXPECT_EQ(olan, d.sonra) << d.ad;
    EXPECT_EQ(uyanan, d.uyanan) << d.ad;
    EXPECT_EQ(s.uyandirilanVar(), d.uyandirilanVar) << d.ad;
  }
}

}  // namespace
