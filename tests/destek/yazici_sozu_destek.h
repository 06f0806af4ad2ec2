// What a printer that was asked says, for tests of the printer's own word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "yazici_sorgusu.h"

/// A printer's answer: state `durum`, reasons `nedenler`, `bekleyen` labels
/// waiting in it (none when it did not say).
inline YaziciSozu soz(std::string durum, std::vector<std::string> nedenler,
                      std::optional<std::int64_t> bekleyen = 0) {
  YaziciSozu s;
  s.soruldu = true;
  s.durum = std::move(durum);
  s.nedenler = std::move(nedenler);
  s.bekleyenEtiket = bekleyen;
  return s;
}
