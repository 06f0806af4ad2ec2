// What the agent remembers of the jobs it handed to the spooler: the last
// few hundred, by number, with their printer and what was said of each last
// time. A job is looked up only when asked for, and only a job this agent
// started can be asked for; the memory is gone after a restart.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"
#include "yazici_windows.h"

class IsDefteri {
 public:
  /// At most this many jobs are remembered; the oldest go first.
  static constexpr std::size_t sinir = 256;

  struct Kayit {
    spooler::DWORD no = 0;
    std::string yazici;
    IsDurumu sonDurum = IsDurumu::kuyrukta;
  };

  /// A job just handed to the spooler. A number given again (a spooler
  /// that counts from 1 anew) replaces the older job of that number.
  void ekle(spooler::DWORD no, std::string_view yazici);
  /// The job of this number, if it is one of the remembered.
  std::optional<Kayit> bul(spooler::DWORD no) const;
  /// What was said of the job now; nothing when it has been forgotten meanwhile.
  void durumYaz(spooler::DWORD no, IsDurumu durum);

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
};
