// The JSON text the agent's replies are made of. The browser-facing rules
// (sorted keys, <, > and & escaped, U+2028/U+2029 escaped, invalid UTF-8 as
// \ufffd, [] for an empty list) are those of the Go encoder the web
// application was written against; no general JSON library writes them, so
// this small writer covers the agent's own value types.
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

/// An object: its members kept in ascending byte order of their keys, as the
/// Go encoder writes a map. A flat vector, not a std::map: a reply has a
/// handful of members, and one allocation for them all instead of one each
/// is a tenth of a health report's cost.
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

/// Writes one object straight into a text, no JsonNesne built first: for
/// the replies made most often (a health report built as an object cost a
/// tenth of the request). Members come in ascending byte order of their
/// keys, as JsonNesne keeps them; a key out of that order throws
/// std::logic_error. Keys are string literals, so that each lives as long as
/// the writer that compares the next against it.
class JsonYazici {
 public:
  /// Starts the object at the end of `hedef`.
  explicit JsonYazici(std::string& hedef);

  template <std::size_t N>
  JsonYazici& metin(const char (&anahtar)[N], std::string_view deger) {
    anahtarYaz(std::string_view(anahtar, N - 1));
    metinYaz(deger);
    return *this;
  }
  template <std::size_t N>
  JsonYazici& sayi(const char (&anahtar)[N], std::int64_t deger) {
    anahtarYaz(std::string_view(anahtar, N - 1));
    sayiYaz(deger);
    return *this;
  }
  template <std::size_t N>
  JsonYazici& mantiksal(const char (&anahtar)[N], bool deger) {
    anahtarYaz(std::string_view(anahtar, N - 1));
    d_ += deger ? "true" : "false";
    return *this;
  }
  template <std::size_t N>
  JsonYazici& liste(const char (&anahtar)[N], const std::vector<std::string>& deger) {
    anahtarYaz(std::string_view(anahtar, N - 1));
    listeYaz(deger);
    return *this;
  }
  /// Ends the object.
  void bitir() { d_ += '}'; }

 private:
  void anahtarYaz(std::string_view anahtar);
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
