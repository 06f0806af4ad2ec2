// The JSON text the agent's replies are made of, by the rules the web
// application was written against (docs/uyumluluk.md, "Writing a reply"):
// no general JSON library writes them, so this small writer covers the
// agent's own value types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

using JsonDeger = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;

/// An object: its members kept in ascending byte order of their keys. A
/// flat vector, not a std::map: a reply has a handful of members, which one
/// allocation holds instead of one node each.
class JsonNesne {
 public:
  using Uye = std::pair<std::string, JsonDeger>;

  JsonNesne() = default;
  /// Members in any order; of two with the same key the first is kept.
  JsonNesne(std::initializer_list<Uye> uyeler);

  /// Room for `n` members without growing.
  void ayir(std::size_t n) { uyeler_.reserve(n); }
  /// Adds a member unless its key is there already. Members added in key
  /// order go on the end.
  void koy(std::string anahtar, JsonDeger deger);

  std::vector<Uye>::const_iterator begin() const { return uyeler_.begin(); }
  std::vector<Uye>::const_iterator end() const { return uyeler_.end(); }

 private:
  std::vector<Uye> uyeler_;
};

/// A key of JsonYazici: a string literal, looked at when the agent is
/// compiled. A short key with nothing to escape (all of the agent's) has its
/// whole text, `,"key":`, made then too, and is written with one append.
class JsonAnahtari {
 public:
  template <std::size_t N>
  consteval JsonAnahtari(const char (&ad)[N]) : ad_(ad, N - 1) {
    bool duz = N - 1 + 4 <= sizeof yazilis_;
    for (std::size_t k = 0; k + 1 < N; ++k) {
      const char c = ad[k];
      if (c < 0x20 || c == 0x7F || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
        duz = false;
    }
    if (!duz) return;
    yazilis_[0] = ',';
    yazilis_[1] = '"';
    for (std::size_t k = 0; k + 1 < N; ++k) yazilis_[2 + k] = ad[k];
    yazilis_[N + 1] = '"';
    yazilis_[N + 2] = ':';
    boy_ = static_cast<unsigned char>(N + 3);
  }
  constexpr std::string_view ad() const { return ad_; }
  /// Set for a short key whose bytes are all printable ASCII that JSON
  /// writes as they stand.
  constexpr bool duz() const { return boy_ != 0; }
  /// Of such a key: `,"key":`, the comma for a member after the first.
  constexpr std::string_view yazilis() const { return {yazilis_, boy_}; }

 private:
  std::string_view ad_;
  char yazilis_[32] = {};
  unsigned char boy_ = 0;
};

/// Writes one object straight into a text, no JsonNesne built first: for
/// the replies made most often, which then allocate nothing but the text
/// itself (no member copies, no vector). Members come in ascending byte
/// order of their keys, as JsonNesne keeps them; a key out of that order throws
/// std::logic_error. Keys are string literals, so that each lives as long as
/// the writer that compares the next against it.
class JsonYazici {
 public:
  /// Starts the object at the end of `hedef`.
  explicit JsonYazici(std::string& hedef);

  JsonYazici& metin(JsonAnahtari anahtar, std::string_view deger) {
    anahtarYaz(anahtar);
    metinYaz(deger);
    return *this;
  }
  JsonYazici& sayi(JsonAnahtari anahtar, std::int64_t deger) {
    anahtarYaz(anahtar);
    sayiYaz(deger);
    return *this;
  }
  JsonYazici& mantiksal(JsonAnahtari anahtar, bool deger) {
    anahtarYaz(anahtar);
    d_ += deger ? "true" : "false";
    return *this;
  }
  JsonYazici& liste(JsonAnahtari anahtar, const std::vector<std::string>& deger) {
    anahtarYaz(anahtar);
    listeYaz(deger);
    return *this;
  }
  /// A member whose value is an object: `uyeler` writes its members, in key
  /// order of their own, through a writer of that object.
  template <class Uyeler>
  JsonYazici& nesne(JsonAnahtari anahtar, Uyeler&& uyeler) {
    anahtarYaz(anahtar);
    JsonYazici ic(d_);
    uyeler(ic);
    ic.bitir();
    return *this;
  }
  /// A member whose value is a list of objects, one for each of `ogeler`
  /// in their order: `yaz(j, oge)` writes the members of one.
  template <class Ogeler, class Yaz>
  JsonYazici& nesneListesi(JsonAnahtari anahtar, const Ogeler& ogeler, Yaz&& yaz) {
    anahtarYaz(anahtar);
    d_ += '[';
    bool ilk = true;
    for (const auto& oge : ogeler) {
      if (!ilk) d_ += ',';
      ilk = false;
      JsonYazici ic(d_);
      yaz(ic, oge);
      ic.bitir();
    }
    d_ += ']';
    return *this;
  }
  /// Ends the object.
  void bitir() { d_ += '}'; }

 private:
  void anahtarYaz(JsonAnahtari anahtar);
  void metinYaz(std::string_view deger);
  void sayiYaz(std::int64_t deger);
  void listeYaz(const std::vector<std::string>& deger);

  std::string& d_;
  std::string_view onceki_;
  bool ilk_ = true;
};

/// The object as one line of JSON text, without the final line feed.
std::string jsonYaz(const JsonNesne& nesne);
/// The same, appended to `hedef`.
void jsonYaz(const JsonNesne& nesne, std::string& hedef);
/// One JSON string literal, quotes included.
std::string jsonMetin(std::string_view s);
