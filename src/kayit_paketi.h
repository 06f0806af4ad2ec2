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
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include <boost/container/small_vector.hpp>

#include "spooler.h"

class KayitPaketi {
 public:
  /// One record's texts, in the order of its fields; nothing: a null pointer.
  using Metinler = std::vector<std::optional<std::u16string>>;
  /// Where each text of one record went, in the same order.
  using Yerler = std::span<spooler::WCHAR* const>;

  /// Each record takes `kayitBoyu` bytes (at least its type's size).
  explicit KayitPaketi(std::size_t kayitBoyu) : kayitBoyu_(kayitBoyu), boyut_(0) {}
  // A copy would point into the texts the original keeps.
  KayitPaketi(const KayitPaketi&) = delete;
  KayitPaketi& operator=(const KayitPaketi&) = delete;

  /// Adds a record that points to `metinler`, kept by the packet.
  void ekle(Metinler metinler);
  /// Adds a record that points to texts the caller keeps until yaz() has
  /// run (null: a null pointer); nothing is copied, which is what a list of
  /// names that the caller holds anyway wants for every size question.
  void oduncEkle(std::initializer_list<const std::u16string*> metinler) {
    for (const std::u16string* m : metinler) metinEkle(m);
    kayitBitti();
  }

  std::size_t kayitSayisi() const { return alanSonlari_.size(); }
  /// The bytes the records and their texts take.
  std::size_t boyut() const { return boyut_; }
  /// Whether a buffer of `boyut` bytes at `tampon` holds them all.
  bool sigar(const std::uint8_t* tampon, std::size_t boyut) const {
    return tampon && boyut >= this->boyut();
  }

  /// Writes the texts into `tampon` (which sigar()), then each record that
  /// `doldur(i, yerler)` gives for record i and the places of its texts.
  template <class Doldur>
  void yaz(std::uint8_t* tampon, Doldur doldur) const {
    // The texts start behind the last record; a record's size keeps them aligned.
    auto* son = reinterpret_cast<spooler::WCHAR*>(tampon + kayitSayisi() * kayitBoyu_);
    boost::container::small_vector<spooler::WCHAR*, kucukKayit> yerler;
    std::size_t alan = 0;
    for (std::size_t i = 0; i < kayitSayisi(); ++i) {
      yerler.clear();
      for (; alan < alanSonlari_[i]; ++alan) yerler.push_back(metniYaz(metinler_[alan], son));
      const auto kayit = doldur(i, Yerler(yerler.data(), yerler.size()));
      static_assert(std::is_trivially_copyable_v<decltype(kayit)>);
      std::memcpy(tampon + i * kayitBoyu_, &kayit, std::min(sizeof kayit, kayitBoyu_));
    }
  }

 private:
  /// The spooler's records have a few texts, and most lists a few records:
  /// kept inline up to this many, a size question allocates nothing.
  static constexpr std::size_t kucukKayit = 4;

  void metinEkle(const std::u16string* m) {
    metinler_.push_back(m);
    if (m) boyut_ += (m->size() + 1) * sizeof(spooler::WCHAR);
  }
  void kayitBitti() {
    alanSonlari_.push_back(metinler_.size());
    boyut_ += kayitBoyu_;
  }
  /// Writes `m` with its NUL at `son`, moves `son` past it; where it went
  /// (null for no text).
  static spooler::WCHAR* metniYaz(const std::u16string* m, spooler::WCHAR*& son) {
    if (!m) return nullptr;
    spooler::WCHAR* yer = son;
    std::memcpy(yer, m->c_str(), (m->size() + 1) * sizeof(spooler::WCHAR));
    son += m->size() + 1;
    return yer;
  }

  std::size_t kayitBoyu_;
  std::size_t boyut_;
  // Every record's texts in order (null: none), and where each record's end.
  boost::container::small_vector<const std::u16string*, kucukKayit> metinler_;
  boost::container::small_vector<std::size_t, kucukKayit> alanSonlari_;
  // The texts handed over to the packet; moving a vector keeps its strings
  // where they are, so metinler_ may point into them.
  std::vector<Metinler> sahipli_;
};
