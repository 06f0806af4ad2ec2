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

namespace {

using json = nlohmann::json;

/// Deeper nesting is refused, as by the decoder the web application knows.
constexpr int enFazlaDerinlik = 10000;

/// The code unit of a "\uXXXX" escape at the start of `s`, if it is one.
std::optional<unsigned> kacisBirimi(std::string_view s) {
  if (s.size() < 6 || s[0] != '\\' || s[1] != 'u') return std::nullopt;
  unsigned v = 0;
  for (std::size_t i = 2; i < 6; ++i) {
    const int rakam = onaltilik::deger(s[i]);
    if (rakam < 0) return std::nullopt;
    v = v * 16 + static_cast<unsigned>(rakam);
  }
  return v;
}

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
      const auto birim = kacisBirimi(g.substr(i));
      if (!birim) {
        // Any other escape: copy it with its next byte so that an escaped
        // quote does not end the string here.
        d.append(g.substr(i, 2));
        i += 2;
      } else if (*birim >= 0xD800 && *birim <= 0xDBFF) {
        const auto ikinci = kacisBirimi(g.substr(i + 6));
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

enum class Alan { yok, yazici, zpl, en, boy };

/// Keys match without regard to case. The dotless ı folds to I as well, as
/// in the decoder the web application knows, so "yazıcı" names the printer.
Alan alanBul(std::string_view anahtar) {
  std::string k;
  for (std::size_t i = 0; i < anahtar.size(); ++i) {
    if (anahtar.substr(i, 2) == "\xC4\xB1") {
      k += 'i';
      ++i;
    } else {
      const char c = anahtar[i];
      k += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
  }
  if (k == "yazici") return Alan::yazici;
  if (k == "zpl") return Alan::zpl;
  if (k == "en") return Alan::en;
  if (k == "boy") return Alan::boy;
  return Alan::yok;
}

const char* alanAdi(Alan a) {
  switch (a) {
    case Alan::yazici: return "yazici";
    case Alan::zpl: return "zpl";
    case Alan::en: return "en";
    case Alan::boy: return "boy";
    case Alan::yok: break;
  }
  return "";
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
      if (alan_ == Alan::yazici) {
        kayit.Yazici = v;
      } else if (alan_ == Alan::zpl) {
        kayit.Zpl = v;
      } else if (alan_ != Alan::yok) {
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
    if (derinlik_ == 1 && kokNesne_) alan_ = alanBul(v);
    return true;
  }
  bool end_object() override { return kapKapa(); }
  bool start_array(std::size_t) override { return kapAc("dizi", false); }
  bool end_array() override { return kapKapa(); }

  bool parse_error(std::size_t konum, const std::string&, const nlohmann::detail::exception& e) override {
    okumaHatasi = e.what();
    hataKonumu = konum;
    return false;
  }

 private:
  int derinlik_ = 0;
  bool kokNesne_ = false;
  Alan alan_ = Alan::yok;

  /// A value that is a member of the body's object.
  bool uyeDegeri() const { return derinlik_ == 1 && kokNesne_; }

  void turYanlis(const char* verilen) {
    if (turHatasi) return;
    if (derinlik_ == 0) {
      turHatasi = std::string("json: govde bir nesne olmali, ") + verilen + " verildi";
    } else {
      const bool sayiAlani = alan_ == Alan::en || alan_ == Alan::boy;
      turHatasi = std::string("json: \"") + alanAdi(alan_) + "\" " + (sayiAlani ? "sayi" : "metin") +
                  " olmali, " + verilen + " verildi";
    }
  }

  bool basitDeger(const char* tur) {
    if ((uyeDegeri() && alan_ != Alan::yok) || derinlik_ == 0) turYanlis(tur);
    return true;
  }

  bool sayi(double v) {
    if (uyeDegeri()) {
      if (alan_ == Alan::en) {
        kayit.En = v;
      } else if (alan_ == Alan::boy) {
        kayit.Boy = v;
      } else if (alan_ != Alan::yok) {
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
    } else if (uyeDegeri() && alan_ != Alan::yok) {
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

// ---- The shortcut ----------------------------------------------------------------

/// Nesting beyond this is left to the general reading, which counts it.
constexpr int kisaDerinlik = 64;

/// Sixteen bytes as one value: GCC and Clang compile operations on it to
/// one vector instruction each, where the target has them.
using Bayt16 = unsigned char __attribute__((vector_size(16)));

/// Is any of the 32 bytes at `p` outside a text's plain run: a control
/// byte, a byte of 0x80 or above, the quote or the backslash?
bool duzOlmayanVar(const char* p) {
  Bayt16 a, b;
  std::memcpy(&a, p, 16);
  std::memcpy(&b, p + 16, 16);
  // Bytes below 0x20 wrap to 0xE0 and above when 0x20 is taken away.
  const auto m = ((a - 0x20) > 0x5F) | (a == '"') | (a == '\\') | ((b - 0x20) > 0x5F) | (b == '"') |
                 (b == '\\');
  std::uint64_t y[2];
  std::memcpy(y, &m, sizeof y);
  return (y[0] | y[1]) != 0;
}

bool duz(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

/// One pass over a body in the form the web application sends, keeping only
/// the record's texts. It reads strict JSON, and gives up (returns false)
/// wherever the general reading would do anything but read the same value
/// the same way: every error, every byte or escape that becomes U+FFFD, a
/// NUL outside a text, deep nesting, a member of the wrong type.
class KisaOkuyucu {
 public:
  explicit KisaOkuyucu(std::string_view g) : p_(g.data()), son_(g.data() + g.size()) {}

  bool oku(istek* kayit) {
    boslukAtla();
    if (!sabit("null")) {
      if (!gor('{') || !nesne(kayit)) return false;
    }
    boslukAtla();
    return p_ == son_;
  }

 private:
  const char* p_;
  const char* son_;

  bool gor(char c) const { return p_ < son_ && *p_ == c; }
  void boslukAtla() {
    while (p_ < son_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r')) ++p_;
  }
  bool sabit(std::string_view s) {
    if (static_cast<std::size_t>(son_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0) return false;
    p_ += s.size();
    return true;
  }

  /// The body's object, at '{': fills the record's fields from its members.
  bool nesne(istek* kayit) {
    ++p_;
    boslukAtla();
    if (gor('}')) return ++p_, true;
    std::string anahtar;
    for (;;) {
      anahtar.clear();
      if (!gor('"') || !metin(&anahtar)) return false;
      boslukAtla();
      if (!gor(':')) return false;
      ++p_;
      boslukAtla();
      const Alan alan = alanBul(anahtar);
      if (gor('n')) {
        if (!sabit("null")) return false;  // a null member leaves its field
      } else if (alan == Alan::yazici || alan == Alan::zpl) {
        std::string deger;
        if (!gor('"') || !metin(&deger)) return false;
        (alan == Alan::zpl ? kayit->Zpl : kayit->Yazici) = std::move(deger);
      } else if (alan == Alan::en || alan == Alan::boy) {
        if (!sayi(alan == Alan::en ? &kayit->En : &kayit->Boy)) return false;
      } else if (!deger(1)) {
        return false;
      }
      boslukAtla();
      if (gor('}')) return ++p_, true;
      if (!gor(',')) return false;
      ++p_;
      boslukAtla();
    }
  }

  /// Any value, read and dropped.
  bool deger(int derinlik) {
    if (p_ == son_) return false;
    switch (*p_) {
      case '"': return metin(nullptr);
      case 't': return sabit("true");
      case 'f': return sabit("false");
      case 'n': return sabit("null");
      case '{':
      case '[': {
        if (derinlik >= kisaDerinlik) return false;
        const char kapanis = *p_ == '{' ? '}' : ']';
        const bool nesneMi = kapanis == '}';
        ++p_;
        boslukAtla();
        if (gor(kapanis)) return ++p_, true;
        for (;;) {
          if (nesneMi) {
            if (!gor('"') || !metin(nullptr)) return false;
            boslukAtla();
            if (!gor(':')) return false;
            ++p_;
            boslukAtla();
          }
          if (!deger(derinlik + 1)) return false;
          boslukAtla();
          if (gor(kapanis)) return ++p_, true;
          if (!gor(',')) return false;
          ++p_;
          boslukAtla();
        }
      }
      default: return sayi(nullptr);
    }
  }

  /// A number; its value goes to `hedef` when given. The value is made as
  /// the general reading makes it (integers through 64-bit integers, the
  /// rest through strtod), so that both give the same bits; one beyond the
  /// double range is that reading's error.
  bool sayi(double* hedef) {
    const char* bas = p_;
    const auto rakamlar = [&] {
      const char* once = p_;
      while (p_ < son_ && *p_ >= '0' && *p_ <= '9') ++p_;
      return p_ != once;
    };
    if (gor('-')) ++p_;
    if (gor('0')) {
      ++p_;
    } else if (!rakamlar()) {
      return false;
    }
    bool tam = true;
    if (gor('.')) {
      ++p_;
      tam = false;
      if (!rakamlar()) return false;
    }
    if (gor('e') || gor('E')) {
      ++p_;
      tam = false;
      if (gor('+') || gor('-')) ++p_;
      if (!rakamlar()) return false;
    }
    const std::string metin(bas, p_);
    double d = 0;
    bool oldu = false;
    if (tam) {
      errno = 0;
      if (metin[0] == '-') {
        const long long x = std::strtoll(metin.c_str(), nullptr, 10);
        if (errno == 0) d = static_cast<double>(static_cast<std::int64_t>(x)), oldu = true;
      } else {
        const unsigned long long x = std::strtoull(metin.c_str(), nullptr, 10);
        if (errno == 0) d = static_cast<double>(static_cast<std::uint64_t>(x)), oldu = true;
      }
    }
    if (!oldu) d = std::strtod(metin.c_str(), nullptr);
    if (!std::isfinite(d)) return false;
    if (hedef) *hedef = d;
    return true;
  }

  /// A text, at its opening quote; unescaped into `hedef` when given.
  bool metin(std::string* hedef) {
    ++p_;
    for (;;) {
      const char* bas = p_;
      while (son_ - p_ >= 32 && !duzOlmayanVar(p_)) p_ += 32;
      while (p_ < son_ && duz(static_cast<unsigned char>(*p_))) ++p_;
      if (hedef) hedef->append(bas, p_);
      if (p_ == son_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') return ++p_, true;
      if (c == '\\') {
        if (!kacis(hedef)) return false;
      } else if (c < 0x20) {
        return false;
      } else {
        const utf8::Karakter k = utf8::coz(std::string_view(p_, son_ - p_));
        if (!k.gecerli) return false;
        if (hedef) hedef->append(p_, k.boy);
        p_ += k.boy;
      }
    }
  }

  /// An escape, at its backslash. Unpaired surrogates give up: the general
  /// reading makes them U+FFFD.
  bool kacis(std::string* hedef) {
    if (son_ - p_ < 2) return false;
    const char e = p_[1];
    char tek = 0;
    switch (e) {
      case '"': tek = '"'; break;
      case '\\': tek = '\\'; break;
      case '/': tek = '/'; break;
      case 'b': tek = '\b'; break;
      case 'f': tek = '\f'; break;
      case 'n': tek = '\n'; break;
      case 'r': tek = '\r'; break;
      case 't': tek = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (e != 'u') {
      if (hedef) *hedef += tek;
      p_ += 2;
      return true;
    }
    const auto birim = kacisBirimi(std::string_view(p_, son_ - p_));
    if (!birim || (*birim >= 0xDC00 && *birim <= 0xDFFF)) return false;
    char32_t kod = *birim;
    p_ += 6;
    if (kod >= 0xD800 && kod <= 0xDBFF) {
      const auto ikinci = kacisBirimi(std::string_view(p_, son_ - p_));
      if (!ikinci || *ikinci < 0xDC00 || *ikinci > 0xDFFF) return false;
      kod = 0x10000 + ((kod - 0xD800) << 10) + (*ikinci - 0xDC00);
      p_ += 6;
    }
    if (hedef) utf8::ekle(*hedef, kod);
    return true;
  }
};

}  // namespace

bool istekCozHizli(std::string_view govde, istek* sonuc) {
  istek kayit;
  if (!KisaOkuyucu(govde).oku(&kayit)) return false;
  *sonuc = std::move(kayit);
  return true;
}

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
