// What the agent remembers of the jobs it handed to the spooler: the last
// few hundred, by number, with their printer and what was said of each last
// time, and by when it must have gone out. A job is looked up only when
// asked for, and only a job this agent started can be asked for; the memory
// is gone after a restart.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"
#include "is_durumu.h"

class IsDefteri {
 public:
  /// At most this many jobs are remembered; the oldest go first.
  static constexpr std::size_t sinir = 256;

  using Saat = std::chrono::steady_clock;

  struct Kayit {
    spooler::DWORD no = 0;
    std::string yazici;
    IsDurumu sonDurum = IsDurumu::kuyrukta;
    /// Which job this is for the agent's whole life (its number may come
    /// again): the job's timer is known by it.
    std::uint64_t sira = 0;
    /// By when it must have gone out; past that it is cancelled.
    std::optional<Saat::time_point> sonSure;
    /// This agent cancelled it (a request, or its time ran out): it stays "iptal".
    bool iptalEdildi = false;
    bool sureDoldu = false;  // ... because its time ran out
  };

  /// A job just handed to the spooler; returns its `sira`. A number given
  /// again (a spooler that counts from 1 anew) replaces the older job of
  /// that number. `*cikan` gets the `sira` of the oldest job when this one
  /// took its place and it had a deadline: its timer is no longer wanted.
  std::uint64_t ekle(spooler::DWORD no, std::string_view yazici,
                     std::optional<Saat::time_point> sonSure = std::nullopt,
                     std::optional<std::uint64_t>* cikan = nullptr);
  /// The job of this number, if it is one of the remembered.
  std::optional<Kayit> bul(spooler::DWORD no) const;
  /// The job of this `sira`, if it is still remembered.
  std::optional<Kayit> siraIle(std::uint64_t sira) const;
  /// What was said of the job now; nothing when it has been forgotten
  /// meanwhile, or when this agent has cancelled it.
  void durumYaz(spooler::DWORD no, IsDurumu durum);
  /// This agent cancelled the job of `sira`; whether it is still remembered.
  bool iptalYaz(std::uint64_t sira, bool sureDoldu);

 private:
  /// The entry `i` jobs back from the newest, i < isler_.size().
  std::size_t geri(std::size_t i) const;
  /// Where the newest entry of number `no` is.
  std::optional<std::size_t> ara(spooler::DWORD no) const;

  mutable std::mutex kilit_;
  // A ring: once it holds `sinir` jobs, each new one takes the place (and
  // the text's room) of the oldest, so printing allocates nothing here.
  std::vector<Kayit> isler_;
  std::size_t sonraki_ = 0;  // where the next job goes once the ring is full
  std::uint64_t sonSira_ = 0;
};
