// The spooler's two-call sizing, written once for every entry point that
// fills a caller's buffer (EnumPrintersW, GetPrinterW, GetJobW,
// GetPrinterDriverW, GetDefaultPrinterW).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

#include "spooler.h"

namespace spooler {

/// What one sized call read: `veri` holds `boy` units, or is null when the
/// spooler gave no answer.
template <class Birim>
struct Tampon {
  std::unique_ptr<Birim[]> sahip;
  const Birim* veri = nullptr;
  DWORD boy = 0;
  explicit operator bool() const { return veri != nullptr; }
};

/// Calls `cagri(tampon, boyut, &gereken)`, which returns the entry point's
/// BOOL, the way the spooler wants it sized. The first call gets `ilk`
/// (`ilkBoy` units; null and 0 ask only the size): a call that succeeds
/// into a buffer has the answer there. Otherwise the size the spooler said
/// it needs decides: below `enAz` (the record's fixed part) or above
/// `enFazla` it is no answer; else a buffer of exactly that size is asked
/// once more. A second failure, also one because the answer grew in
/// between, is no answer: the caller reads the state of one moment and is
/// given none rather than a chase after a spooler that keeps changing.
template <class Birim, class Cagri>
Tampon<Birim> boyutlaOku(Cagri cagri, std::size_t enAz, Birim* ilk = nullptr, DWORD ilkBoy = 0,
                         std::size_t enFazla = std::numeric_limits<DWORD>::max()) {
  Tampon<Birim> t;
  DWORD gereken = 0;
  if (cagri(ilk, ilkBoy, &gereken) && ilk) {
    t.veri = ilk;
    t.boy = ilkBoy;
    return t;
  }
  if (gereken < enAz || gereken > enFazla) return t;
  t.sahip = std::make_unique<Birim[]>(gereken);
  const DWORD verilen = gereken;
  if (!cagri(t.sahip.get(), verilen, &gereken)) {
    t.sahip.reset();
    return t;
  }
  t.veri = t.sahip.get();
  t.boy = verilen;
  return t;
}

}  // namespace spooler
