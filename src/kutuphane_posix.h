// Shared libraries that the Linux build loads when it first needs them
// rather than at start: libcups (the spooler layer), libcurl (the update
// client) and libcrypto (the signature check) bring some forty libraries
// with them (GnuTLS, Kerberos, LDAP, ...). Linked in the usual way they are
// all mapped and relocated before main, at every start and for the life of
// the process, for code that runs at the first print or once in six hours.
// ELF has no delay-loaded imports, so the libraries are opened with dlopen,
// as the Windows build binds winspool.drv.
#pragma once

#include <dlfcn.h>

#include <string>

namespace kutuphane {

/// A library opened by its soname, with the functions looked up in it.
class Kutuphane {
 public:
  explicit Kutuphane(const char* soname) : tutamac_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {
    if (!tutamac_) hata_ = dlerror();
  }

  /// Points `islev` at the function `ad`; the pointer keeps the type of the
  /// declaration in the library's own header, so calls are checked as before.
  template <typename Islev>
  Kutuphane& bul(const char* ad, Islev*& islev) {
    islev = nullptr;
    if (!tutamac_) return *this;
    islev = reinterpret_cast<Islev*>(dlsym(tutamac_, ad));
    if (!islev && hata_.empty()) hata_ = std::string(ad) + " bulunamadi";
    return *this;
  }

  /// Whether the library opened and every function looked up so far was found.
  bool tamam() const { return tutamac_ && hata_.empty(); }
  /// Why not, in the loader's words.
  const std::string& hata() const { return hata_; }

 private:
  void* tutamac_;  // never closed: the functions stay in use
  std::string hata_;
};

/// The function table `Islevler` of one library, filled once, on the first
/// call from any thread: `Islevler::soname` names the library and
/// `Islevler::bul(Kutuphane&)` looks up each member. Null when the library
/// or one of its functions is missing, with the loader's words in `neden`.
template <typename Islevler>
const Islevler* yukle(std::string* neden = nullptr) {
  static Islevler islevler{};
  static const std::string hata = [] {
    Kutuphane k(Islevler::soname);
    islevler.bul(k);
    return k.tamam() ? std::string() : k.hata();
  }();
  if (hata.empty()) return &islevler;
  if (neden) *neden = hata;
  return nullptr;
}

}  // namespace kutuphane
