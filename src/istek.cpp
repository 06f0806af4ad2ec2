#include "istek.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "metin.h"
#include "taban64.h"

const IstekAlani* istekAlani(std::string_view anahtar) {
  // Short keys: lower-cased into a small buffer, longer ones name none.
  char k[8];
  if (anahtar.size() > sizeof k) return nullptr;
  for (std::size_t i = 0; i < anahtar.size(); ++i) k[i] = ascii::kucuk(anahtar[i]);
  for (const IstekAlani& a : istekAlanlari)
    if (a.anahtar == std::string_view(k, anahtar.size())) return &a;
  return nullptr;
}

namespace {

using json = nlohmann::json;

/// The reader's message for a number beyond the double range, in its own
/// words: it is given the number alone.
std::string tasmaMesaji(const std::string& sayi) {
  try {
    return "json: " + json::parse(sayi).dump() + " okunamadi";  // the reader refuses it
  } catch (const json::exception& e) {
    return e.what();
  }
}

/// Deeper nesting is refused (docs/uyumluluk.md).
constexpr int enFazlaDerinlik = 10000;

bool rakam(char c) { return c >= '0' && c <= '9'; }

/// Does `s` follow JSON's number grammar, all of it?
bool jsonSayisi(std::string_view s) {
  std::size_t i = 0;
  const auto rakamlar = [&] {
    const std::size_t once = i;
    while (i < s.size() && rakam(s[i])) ++i;
    return i != once;
  };
  if (i < s.size() && s[i] == '-') ++i;
  if (i < s.size() && s[i] == '0') {
    ++i;
  } else if (!rakamlar()) {
    return false;
  }
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (!rakamlar()) return false;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (!rakamlar()) return false;
  }
  return i == s.size();
}

/// A number beyond the double range, which the pre-pass below hid from the
/// reader: its place among the body's numbers and its text.
struct Tasma {
  std::size_t sira;
  std::string metin;
};

/// What the pre-pass found besides the text it wrote.
struct OnOkuma {
  std::optional<std::size_t> nul;  ///< output offset of the first NUL outside a string
  std::vector<Tasma> tasmalar;     ///< in the order of the body
};

/// nlohmann refuses what the web application's decoder reads as U+FFFD:
/// invalid UTF-8 and unpaired surrogate escapes inside strings. This pass
/// writes those as a valid U+FFFD (each invalid byte as one, each unpaired
/// escape as "\uFFFD") and leaves everything else, errors included, to the
/// reader. nlohmann also stops at any number beyond the double range, where
/// an ignored member's must be read past: such a number is written as a 0
/// padded with spaces to its length (so that nothing after it moves) and
/// listed, for the reader's handler to refuse where a field would take it. It records the offset of
/// the first NUL byte outside a string, which nlohmann takes for the end of the input.
std::string yedekKarakterlerle(std::string_view g, OnOkuma* o) {
  std::string d;
  d.reserve(g.size());
  bool metinde = false;
  std::size_t sayilar = 0;  // numbers met outside strings so far
  std::size_t i = 0;
  while (i < g.size()) {
    const char c = g[i];
    if (!metinde && (c == '-' || rakam(c))) {
      // Outside strings a run of these bytes that starts a value is one
      // number token, in any body the reader goes on to accept.
      const auto sayida = [](char b) {
        return rakam(b) || b == '+' || b == '-' || b == '.' || b == 'e' || b == 'E';
      };
      std::size_t n = 1;
      while (i + n < g.size() && sayida(g[i + n])) ++n;
      const std::string_view s = g.substr(i, n);
      // Without an exponent, 308 digits stay below 1e308: only longer ones
      // and those with an exponent can lie beyond the range.
      const bool tasabilir = n > 308 || s.find_first_of("eE") != std::string_view::npos;
      if (tasabilir && jsonSayisi(s) &&
          !std::isfinite(std::strtod(std::string(s).c_str(), nullptr))) {
        o->tasmalar.push_back({sayilar, std::string(s)});
        d += '0';
        d.append(n - 1, ' ');
      } else {
        d.append(s);
      }
      ++sayilar;
      i += n;
      continue;
    }
    if (!metinde) {
      if (c == '"') metinde = true;
      if (c == '\0' && !o->nul) o->nul = d.size();
      d += c;
      ++i;
      continue;
    }
    if (c == '"') {
      metinde = false;
      d += c;
      ++i;
    } else if (c == '\\') {
      const auto birim = onaltilik::uKacisi(g.substr(i));
      if (!birim) {
        // Any other escape: copy it with its next byte so that an escaped
        // quote does not end the string here.
        d.append(g.substr(i, 2));
        i += 2;
      } else if (*birim >= 0xD800 && *birim <= 0xDBFF) {
        const auto ikinci = onaltilik::uKacisi(g.substr(i + 6));
        if (ikinci && *ikinci >= 0xDC00 && *ikinci <= 0xDFFF) {
          d.append(g.substr(i, 12));
          i += 12;
        } else {
          // The next escape, if any, is read on its own.
          d += "\\uFFFD";
          i += 6;
        }
      } else if (*birim >= 0xDC00 && *birim <= 0xDFFF) {
        d += "\\uFFFD";
        i += 6;
      } else {
        d.append(g.substr(i, 6));
        i += 6;
      }
    } else if (static_cast<unsigned char>(c) < 0x80) {
      d += c;
      ++i;
    } else {
      const utf8::Karakter k = utf8::coz(g.substr(i));
      if (k.gecerli) {
        d.append(g.substr(i, k.boy));
      } else {
        d += "\xEF\xBF\xBD";
      }
      i += k.boy;
    }
  }
  return d;
}

/// Fills the record from the reader's events. A value of the wrong type is
/// remembered and the reading goes on, so that malformed JSON later in the
/// body is what gets reported (docs/uyumluluk.md).
class Dolduran final : public nlohmann::json_sax<json> {
 public:
  explicit Dolduran(const std::vector<Tasma>& tasmalar) : tasmalar_(tasmalar) {}

  istek kayit;
  std::optional<std::string> turHatasi;
  std::optional<std::string> okumaHatasi;
  std::size_t hataKonumu = 0;  ///< bytes read when the reader failed

  bool null() override { return true; }
  bool boolean(bool) override { return basitDeger("mantiksal deger"); }
  bool number_integer(number_integer_t v) override { return sayi(static_cast<double>(v)); }
  bool number_unsigned(number_unsigned_t v) override { return sayi(static_cast<double>(v)); }
  bool number_float(number_float_t v, const string_t&) override { return sayi(v); }
  bool string(string_t& v) override {
    if (uyeDegeri()) {
      if (alan_ && alan_->metin) {
        kayit.*alan_->metin = std::move(v);  // the reader's buffer: nlohmann lets it be taken
      } else if (alan_) {
        turYanlis("metin");
      }
    } else if (derinlik_ == 0) {
      turYanlis("metin");
    }
    return true;
  }
  bool binary(binary_t&) override { return true; }

  bool start_object(std::size_t) override { return kapAc("nesne", true); }
  bool key(string_t& v) override {
    if (derinlik_ == 1 && kokNesne_) alan_ = istekAlani(v);
    return true;
  }
  bool end_object() override { return kapKapa(); }
  bool start_array(std::size_t) override { return kapAc("dizi", false); }
  bool end_array() override { return kapKapa(); }

  bool parse_error(std::size_t konum, const std::string&,
                   const nlohmann::detail::exception& e) override {
    okumaHatasi = e.what();
    hataKonumu = konum;
    return false;
  }

 private:
  const std::vector<Tasma>& tasmalar_;
  std::size_t sayiSirasi_ = 0;    // numbers read so far
  std::size_t sonrakiTasma_ = 0;  // the first of tasmalar_ not reached yet
  int derinlik_ = 0;
  bool kokNesne_ = false;
  const IstekAlani* alan_ = nullptr;  // the record's field the member being read fills

  /// A value that is a member of the body's object.
  bool uyeDegeri() const { return derinlik_ == 1 && kokNesne_; }

  void turYanlis(const char* verilen) {
    if (turHatasi) return;
    if (derinlik_ == 0) {
      turHatasi = std::string("json: govde bir nesne olmali, ") + verilen + " verildi";
    } else {
      turHatasi = std::string("json: \"") + std::string(alan_->anahtar) + "\" " +
                  (alan_->sayi ? "sayi" : "metin") + " olmali, " + verilen + " verildi";
    }
  }

  bool basitDeger(const char* tur) {
    if ((uyeDegeri() && alan_) || derinlik_ == 0) turYanlis(tur);
    return true;
  }

  bool sayi(double v) {
    const Tasma* tasma = nullptr;
    if (sonrakiTasma_ < tasmalar_.size() && tasmalar_[sonrakiTasma_].sira == sayiSirasi_)
      tasma = &tasmalar_[sonrakiTasma_++];
    ++sayiSirasi_;
    const bool okunur = (uyeDegeri() && alan_) || derinlik_ == 0;
    if (tasma && okunur) {
      // Where the value is not ignored, the reader's refusal of the number
      // stands and ends the reading, as the reader would have.
      okumaHatasi = tasmaMesaji(tasma->metin);
      return false;
    }
    if (uyeDegeri()) {
      if (alan_ && alan_->sayi) {
        kayit.*alan_->sayi = v;
      } else if (alan_) {
        turYanlis("sayi");
      }
    } else if (derinlik_ == 0) {
      turYanlis("sayi");
    }
    return true;
  }

  bool kapAc(const char* tur, bool nesne) {
    if (derinlik_ == 0) {
      if (nesne) {
        kokNesne_ = true;
      } else {
        turYanlis(tur);
      }
    } else if (uyeDegeri() && alan_) {
      turYanlis(tur);
    }
    if (++derinlik_ > enFazlaDerinlik) {
      okumaHatasi = "json: ic ice deger sayisi " + std::to_string(enFazlaDerinlik) + " siniri asti";
      return false;
    }
    return true;
  }

  bool kapKapa() {
    --derinlik_;
    return true;
  }
};

/// One reading of `girdi` by nlohmann into `d`: did it reach the end?
bool oku(std::string_view girdi, Dolduran* d) {
  try {
    return json::sax_parse(girdi.begin(), girdi.end(), d);
  } catch (const std::exception& e) {
    d->okumaHatasi = e.what();
    return false;
  }
}

/// The outcome of a reading that reached the end: the record, or the first
/// value of the wrong type.
bool sonuclandir(Dolduran* d, istek* sonuc, std::string* hata) {
  if (d->turHatasi) {
    *hata = *d->turHatasi;
    return false;
  }
  *sonuc = std::move(d->kayit);
  return true;
}

}  // namespace

bool istekCoz(std::string_view govde, istek* sonuc, std::string* hata) {
  // nlohmann skips a leading byte order mark; JSON text has none.
  if (govde.substr(0, 3) == "\xEF\xBB\xBF") {
    *hata = "json: govde bayt sirasi isaretiyle (U+FEFF) basliyor";
    return false;
  }
  // A body without NUL is read as it is first. The pre-pass rewrites only
  // what nlohmann refuses (invalid UTF-8 or an unpaired surrogate escape in a
  // text, a number beyond the double range), so a body read to its end holds
  // none of it: the pre-pass would give back the same bytes, and the reading
  // stands. A body that fails is read again through the pre-pass, whose
  // record or message is the answer.
  if (govde.find('\0') == std::string_view::npos) {
    const std::vector<Tasma> tasmaYok;
    Dolduran d(tasmaYok);
    if (oku(govde, &d) && !d.okumaHatasi) return sonuclandir(&d, sonuc, hata);
  }
  OnOkuma o;
  const std::string girdi = yedekKarakterlerle(govde, &o);
  Dolduran d(o.tasmalar);
  const bool tamam = oku(girdi, &d);
  // The reader stopped at the NUL as if the input ended there: unless it
  // failed before reaching it, the NUL is the error.
  if (o.nul && (tamam || d.hataKonumu > *o.nul)) {
    *hata = "json: deger disinda NUL (U+0000) karakteri";
    return false;
  }
  if (!tamam || d.okumaHatasi) {
    *hata = d.okumaHatasi.value_or("json: okunamadi");
    return false;
  }
  return sonuclandir(&d, sonuc, hata);
}

const char* zpl64Coz(istek* r) {
  if (r->Zpl64.empty()) return nullptr;
  if (!r->Zpl.empty()) return "zpl ve zpl64 birlikte verilemez";
  std::optional<std::string> baytlar = taban64::coz(r->Zpl64);
  if (!baytlar) return "zpl64 gecersiz";
  r->Zpl = std::move(*baytlar);
  r->Zpl64.clear();
  return nullptr;
}
