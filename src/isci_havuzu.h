// An elastic pool of threads that run whatever work a source gives them and
// know nothing of what the work is. One thread serves while work returns at
// once; a thread that enters work which may block (a handler: a spooler call
// can take seconds) marks itself busy, and when every thread is busy and none
// finishes for a while, the watcher wakes a parked thread or starts another,
// up to a maximum. Threads left idle end after a while.
//
// A pool may keep threads free of busy work (Ayarlar::serbest): busy work
// handed to mesgulCalistir() runs in place only while that many other
// threads stay free for the source, or when no other busy work runs, and
// otherwise waits in a queue, holding no thread, until a thread that leaves
// busy work (or one started for it) takes it. The source is the server's
// event loop: were every thread inside a handler blocked in the spooler,
// nobody would accept a connection or answer a preflight. In place, not on
// threads of their own, because a hop between threads for every request
// costs more than the request; and the first piece of busy work may take
// the source's only thread, because a second thread kept beside it hands
// every completion over through the kernel (a wake-up and a context switch
// for each request): should that piece block, the watcher gives the source
// another thread within yeniIsciBeklemesi.
#pragma once

#include <algorithm>
#include <cassert>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

class IsciHavuzu {
 public:
  /// Runs at most one piece of work, waiting up to the given time for one.
  /// Returns how many ran, or nothing when no work will ever come again.
  using IsCalistir = std::function<std::optional<std::size_t>(std::chrono::milliseconds)>;
  /// Starts a thread running the function; may throw (std::system_error
  /// when the system has no thread to give). Tests put in their own.
  using IsParcacigiBaslat = std::function<std::thread(std::function<void()>)>;
  using Gunluk = std::function<void(std::string_view)>;

  struct Ayarlar {
    /// Threads that may sit in busy work at once; bounds memory when a
    /// spooler hangs. Work beyond it waits for a thread.
    std::size_t enFazla = 128;
    /// A surplus thread left idle this long ends; one started for a burst
    /// of blocking work is not kept for ever.
    std::chrono::milliseconds emeklilik = std::chrono::seconds(20);
    /// How long every thread may stay busy, with none of them finishing,
    /// before another is started: what work waits at most behind blocked work.
    std::chrono::milliseconds yeniIsciBeklemesi = std::chrono::milliseconds(5);
    /// Threads beyond the first started on that rule. More are needed only
    /// when a spooler hangs under a flood of prints (a browser keeps at most
    /// six connections to one host), so beyond them a thread is started only
    /// after a longer time without finished work: a spooler that is merely
    /// slow keeps finishing, and more threads would only queue there, each
    /// holding its stack and the spooler library's per-thread buffers.
    std::size_t hizliEklenen = 8;
    std::chrono::milliseconds asiliIsciBeklemesi = std::chrono::milliseconds(250);
    /// Threads kept free of the work handed to mesgulCalistir(), for the
    /// source to run on whatever that work does. 0: it always runs in place
    /// (a connection served on the caller's thread, with no pool threads).
    std::size_t serbest = 0;
  };

  /// Busy work handed to mesgulCalistir(); `yerinde` is true when it runs in
  /// place, on the thread and in the context that handed it over.
  using BekleyenIs = std::function<void(bool yerinde)>;

  IsciHavuzu(IsCalistir isCalistir, Ayarlar ayarlar, Gunluk gunluk = {},
             IsParcacigiBaslat baslat = {});
  ~IsciHavuzu();
  IsciHavuzu(const IsciHavuzu&) = delete;
  IsciHavuzu& operator=(const IsciHavuzu&) = delete;

  /// Starts the first thread and watches the threads on the calling thread
  /// until durdur().
  void izle();
  /// Safe from any thread: izle() returns; threads end once the work source
  /// reports its end. Their joining is the destructor's (or topla()'s).
  void durdur();
  /// Joins every thread; the work source must have ended.
  void topla();

  /// Marks the calling pool thread busy while it lives: work that may block.
  class Mesgul {
   public:
    explicit Mesgul(IsciHavuzu& h) : h_(h) { h_.mesgulOl(); }
    ~Mesgul() { h_.mesgulBitti(); }
    Mesgul(const Mesgul&) = delete;
    Mesgul& operator=(const Mesgul&) = delete;

   private:
    IsciHavuzu& h_;
  };

  /// Busy work (a handler): runs `is(true)` at once on the calling pool
  /// thread when Ayarlar::serbest other threads stay free, fewer than
  /// Ayarlar::enFazla are busy, and no earlier work waits; true then.
  /// Otherwise it waits in arrival order, holding no thread, and a pool
  /// thread runs `is(false)` as soon as those rules let it; false then. Work
  /// still waiting when the pool is stopped is dropped, never run.
  /// Takes any callable: only work that waits becomes a BekleyenIs (an
  /// allocation); work that runs in place is called as it is.
  template <class Is>
  bool mesgulCalistir(Is&& is);

  /// Threads running work now (parked ones not counted).
  std::size_t calisanSayisi() const;
  /// Busy work waiting for a thread.
  std::size_t bekleyenSayisi() const;
  /// Is the calling thread inside busy work of some pool?
  static bool mesgulIcinde();

  /// The pool's counts of its threads and of its busy work, kept under the
  /// pool's lock; each change is one member, and after each one these hold
  /// (tutarli(), asserted where assert() is on):
  ///  - park + uyandirilan <= toplam: a parked thread, and one woken but not
  ///    yet out of its wait, is a thread started and not ended;
  ///  - uyandir() counts a parked thread out of park at once: calisan =
  ///    toplam - park counts it running before it leaves its wait, so no
  ///    second wake-up is spent on it; it takes its token (uyandirilan) as it
  ///    leaves the wait, or, woken by the end, its own place in park;
  ///  - a thread that ends, parks or fails to start is one running now:
  ///    toplam > park + uyandirilan before it does;
  ///  - mesgul = giren - biten, each entry into busy work matched by its exit;
  ///  - mesgul <= calisan while busy work runs on pool threads only (a pool
  ///    with no threads runs it on the caller's thread, which is not counted).
  class Sayaclar {
   public:
    std::size_t toplam() const { return toplam_; }
    std::size_t park() const { return park_; }
    /// Threads running (parked ones not counted).
    std::size_t calisan() const { return toplam_ - park_; }
    std::size_t mesgul() const { return static_cast<std::size_t>(giren_ - biten_); }
    /// Threads running that are not in busy work.
    std::size_t bos() const { return calisan() > mesgul() ? calisan() - mesgul() : 0; }
    std::uint64_t giren() const { return giren_; }
    std::uint64_t biten() const { return biten_; }
    /// Has a woken thread yet to leave its wait?
    bool uyandirilanVar() const { return uyandirilan_ > 0; }
    bool tutarli() const { return park_ + uyandirilan_ <= toplam_ && biten_ <= giren_; }

    void baslatildi() { ++toplam_; }
    /// The thread just counted has not started after all.
    void baslatilamadi() { calisanBitti(); }
    /// A running thread ends.
    void calisanBitti() {
      assert(kosanVar());
      --toplam_;
    }
    void parkEtti() {
      assert(kosanVar());
      ++park_;
    }
    /// Counts a parked thread out of park, if there is one to wake.
    bool uyandir() {
      if (park_ == 0) return false;
      --park_;
      ++uyandirilan_;
      assert(tutarli());
      return true;
    }
    void parktanCikti() {
      if (uyandirilan_ > 0)
        --uyandirilan_;
      else
        --park_;
      assert(tutarli());
    }
    /// A parked thread ends where it waits: the running count stays.
    void parktaBitti() {
      assert(park_ > 0 && toplam_ > 0);
      --park_;
      --toplam_;
      assert(tutarli());
    }
    void girdi() { ++giren_; }
    void cikti() {
      assert(biten_ < giren_);
      ++biten_;
    }

   private:
    /// Is there a thread running beside those parked or woken?
    bool kosanVar() const { return toplam_ > park_ + uyandirilan_; }

    std::size_t toplam_ = 0, park_ = 0, uyandirilan_ = 0;
    std::uint64_t giren_ = 0, biten_ = 0;
  };

 private:
  void mesgulOl();
  void mesgulBitti();
  static void derinlikArtir();  // the calling thread enters busy work
  void mesgulSay();             // with kilit_ held
  /// Free threads worth keeping awake: the source's, and those kept free.
  std::size_t gerekenBos() const { return std::max<std::size_t>(1, ayarlar_.serbest); }
  /// May the calling pool thread enter busy work now? With kilit_ held.
  bool girebilir() const {
    return sayac_.mesgul() < ayarlar_.enFazla &&
           (sayac_.mesgul() == 0 || sayac_.calisan() >= sayac_.mesgul() + 1 + ayarlar_.serbest);
  }
  /// Runs the first waiting piece of busy work if the rules allow; whether it did.
  bool bekleyeniCalistir();
  void isciEkle();  // with kilit_ held
  bool parkEt(std::list<std::thread>::iterator ben);
  void isciDongusu(std::list<std::thread>::iterator ben);
  void bitenleriTopla();

  IsCalistir isCalistir_;
  Ayarlar ayarlar_;
  Gunluk gunluk_;
  IsParcacigiBaslat baslat_;

  mutable std::mutex kilit_;
  std::condition_variable isciSinyali_;  // the end, or every thread busy while nobody watches
  std::condition_variable parkSinyali_;  // the end, or a parked thread is wanted
  std::list<std::thread> isciler_;
  std::vector<std::thread> bitenler_;  // retired, to be joined
  std::deque<BekleyenIs> bekleyen_;    // busy work waiting for a thread, oldest first
  Sayaclar sayac_;                     // under kilit_
  std::chrono::steady_clock::time_point sonIhtiyac_;  // when a thread was last woken or started
  bool izleniyor_ = false;       // izle() is watching the threads and needs no signal
  bool baslatmaHatasi_ = false;  // the last start failed: logged once until one succeeds
  bool bitti_ = false;
};

template <class Is>
bool IsciHavuzu::mesgulCalistir(Is&& is) {
  if (ayarlar_.serbest == 0) {
    Mesgul m(*this);
    is(true);
    return true;
  }
  {
    std::lock_guard k(kilit_);
    if (bitti_) return false;  // dropped, by the caller, outside the lock: nobody is left to run it
    if (!bekleyen_.empty() || !girebilir()) {
      bekleyen_.emplace_back(std::forward<Is>(is));
      if (!izleniyor_) isciSinyali_.notify_one();
      return false;
    }
    mesgulSay();
  }
  derinlikArtir();
  struct Cikis {
    IsciHavuzu& h;
    ~Cikis() { h.mesgulBitti(); }
  } cikis{*this};
  is(true);
  return true;
}
