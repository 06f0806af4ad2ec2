// The shortcut of the request's decoding: the bodies the web application
// sends, read in one pass, giving up wherever the general reading
// (istek.cpp) could read anything else.
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "istek.h"
#include "metin.h"

namespace {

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
    if (static_cast<std::size_t>(son_ - p_) < s.size() || std::memcmp(p_, s.data(), s.size()) != 0)
      return false;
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
      const IstekAlani* alan = istekAlani(anahtar);
      if (gor('n')) {
        if (!sabit("null")) return false;  // a null member leaves its field
      } else if (alan && alan->metin) {
        std::string deger;
        if (!gor('"') || !metin(&deger)) return false;
        kayit->*alan->metin = std::move(deger);
      } else if (alan) {
        if (!sayi(&(kayit->*alan->sayi))) return false;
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
      case '"':
        return metin(nullptr);
      case 't':
        return sabit("true");
      case 'f':
        return sabit("false");
      case 'n':
        return sabit("null");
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
      default:
        return sayi(nullptr);
    }
  }

  /// A number; its value goes to `hedef` when given. The value is made as
  /// the general reading makes it (integers through 64-bit integers, the
  /// rest through strtod), so that both give the same bits; one beyond the
  /// double range is that reading's error. A number that no field takes is
  /// only checked against JSON's grammar: its size does not matter.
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
    if (!hedef) return true;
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
    *hedef = d;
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
      case '"':
        tek = '"';
        break;
      case '\\':
        tek = '\\';
        break;
      case '/':
        tek = '/';
        break;
      case 'b':
        tek = '\b';
        break;
      case 'f':
        tek = '\f';
        break;
      case 'n':
        tek = '\n';
        break;
      case 'r':
        tek = '\r';
        break;
      case 't':
        tek = '\t';
        break;
      case 'u':
        break;
      default:
        return false;
    }
    if (e != 'u') {
      if (hedef) *hedef += tek;
      p_ += 2;
      return true;
    }
    const auto birim = onaltilik::uKacisi(std::string_view(p_, son_ - p_));
    if (!birim || (*birim >= 0xDC00 && *birim <= 0xDFFF)) return false;
    char32_t kod = *birim;
    p_ += 6;
    if (kod >= 0xD800 && kod <= 0xDBFF) {
      const auto ikinci = onaltilik::uKacisi(std::string_view(p_, son_ - p_));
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
