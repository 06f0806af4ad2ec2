// What the agent remembers of the jobs it handed to the spooler: the last
// few hundred, by number, with their printer and what was said of each last
// time. A job is looked up only when asked for, and only a job this agent
// started can be asked for; the memory is gone after a restart.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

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
  void ekle(spooler::DWORD no, std::string yazici);
  /// The job of this number, if it is one of the remembered.
  std::optional<Kayit> bul(spooler::DWORD no) const;
  /// What was said of the job now; nothing when it has been forgotten meanwhile.
  void durumYaz(spooler::DWORD no, IsDurumu durum);

 private:
  mutable std::mutex kilit_;
  std::deque<Kayit> isler_;  // oldest first
};
