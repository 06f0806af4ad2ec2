#include "istek.h"

#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <nlohmann/json.hpp>

#include "metin.h"

const IstekAlani* istekAlani(std::string_view anahtar) {
  // Short keys: lower-cased into a small buffer, longer ones name none.
  char k[8];
  std::size_t n = 0;
  for (std::size_t i = 0; i < anahtar.size(); ++i) {
    if (n == sizeof k) return nullptr;
    if (anahtar.substr(i, 2) == "\xC4\xB1") {
      k[n++] = 'i';
      ++i;
    } else {
      k[n++] = ascii::kucuk(anahtar[i]);
    }
  }
  for (const IstekAlani& a : istekAlanlari)
    if (a.anahtar == std::string_view(k, n)) return &a;
  return nullptr;
}

namespace {

using json = nlohmann::json;

/// Deeper nesting is refused, as by the decoder the web application knows.
constexpr int enFazlaDerinlik = 10000;

/// nlohmann refuses what the web application's decoder reads as U+FFFD:
/// invalid UTF-8 and unpaired surrogate escapes inside strings. This pass
/// writes those as a valid U+FFFD (each invalid byte as one, each unpaired
/// escape as "\uFFFD") and leaves everything else, errors included, to the
/// reader. `nul` gets the output offset of the first NUL byte outside a
/// string, which nlohmann takes for the end of the input.
std::string yedekKarakterlerle(std::string_view g, std::optional<std::size_t>* nul) {
  std::string d;
  d.reserve(g.size());
  bool metinde = false;
  std::size_t i = 0;
  while (i < g.size()) {
    const char c = g[i];
    if (!metinde) {
      if (c == '"') metinde = true;
      if (c == '\0' && !*nul) *nul = d.size();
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
/// body is what gets reported, as the web application's decoder does.
class Dolduran final : public nlohmann::json_sax<json> {
 public:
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
        kayit.*alan_->metin = v;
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

}  // namespace

bool istekCoz(std::string_view govde, istek* sonuc, std::string* hata) {
  return istekCozHizli(govde, sonuc) || istekCozGenel(govde, sonuc, hata);
}

bool istekCozGenel(std::string_view govde, istek* sonuc, std::string* hata) {
  // nlohmann skips a leading byte order mark; JSON text has none.
  if (govde.substr(0, 3) == "\xEF\xBB\xBF") {
    *hata = "json: govde bayt sirasi isaretiyle (U+FEFF) basliyor";
    return false;
  }
  std::optional<std::size_t> nul;
  const std::string girdi = yedekKarakterlerle(govde, &nul);
  Dolduran d;
  bool tamam = false;
  try {
    tamam = json::sax_parse(girdi.begin(), girdi.end(), &d);
  } catch (const std::exception& e) {
    d.okumaHatasi = e.what();
  }
  // The reader stopped at the NUL as if the input ended there: unless it
  // failed before reaching it, the NUL is the error.
  if (nul && (tamam || d.hataKonumu > *nul)) {
    *hata = "json: deger disinda NUL (U+0000) karakteri";
    return false;
  }
  if (!tamam || d.okumaHatasi) {
    *hata = d.okumaHatasi.value_or("json: okunamadi");
    return false;
  }
  if (d.turHatasi) {
    *hata = *d.turHatasi;
    return false;
  }
  *sonuc = std::move(d.kayit);
  return true;
}
