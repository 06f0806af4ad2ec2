// Records with their texts in a caller's buffer, laid out as the Windows
// spooler lays them out: the fixed-size records side by side from the
// buffer's start, then the texts they point to, each with its NUL, record
// after record and in each record in the order given. The spooler's
// entry points are called twice (first for the size, then with a buffer of
// that size), so the size and the layout come from one description here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "spooler.h"

class KayitPaketi {
 public:
  /// One record's texts, in the order of its fields; nothing: a null pointer.
  using Metinler = std::vector<std::optional<std::u16string>>;
  /// Where each text of one record went, in the same order.
  using Yerler = std::vector<spooler::WCHAR*>;

  /// Each record takes `kayitBoyu` bytes (at least its type's size).
  explicit KayitPaketi(std::size_t kayitBoyu) : kayitBoyu_(kayitBoyu) {}

  /// Adds a record that points to `metinler`.
  void ekle(Metinler metinler);

  std::size_t kayitSayisi() const { return kayitlar_.size(); }
  /// The bytes the records and their texts take.
  std::size_t boyut() const;
  /// Whether a buffer of `boyut` bytes at `tampon` holds them all.
  bool sigar(const std::uint8_t* tampon, std::size_t boyut) const {
    return tampon && boyut >= this->boyut();
  }

  /// Writes the texts into `tampon` (which sigar()), then each record that
  /// `doldur(i, yerler)` gives for record i and the places of its texts.
  template <class Doldur>
  void yaz(std::uint8_t* tampon, Doldur doldur) const {
    const std::vector<Yerler> yerler = metinleriYaz(tampon);
    for (std::size_t i = 0; i < yerler.size(); ++i) {
      const auto kayit = doldur(i, yerler[i]);
      static_assert(std::is_trivially_copyable_v<decltype(kayit)>);
      std::memcpy(tampon + i * kayitBoyu_, &kayit, std::min(sizeof kayit, kayitBoyu_));
    }
  }

 private:
  std::vector<Yerler> metinleriYaz(std::uint8_t* tampon) const;

  std::size_t kayitBoyu_;
  std::vector<Metinler> kayitlar_;
};
