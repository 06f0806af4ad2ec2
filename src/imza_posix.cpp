// Signature check with OpenSSL's libcrypto, opened on the first check (see
// kutuphane_posix.h).
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <memory>

#include "imza.h"
#include "indirme_dosyasi.h"
#include "kutuphane_posix.h"

// The function pointer types below come from these headers, while the functions themselves are
// looked up at run time in the library named by `soname`. Headers of another major version could
// give a pointer a signature the loaded function does not have.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the headers must be those of libcrypto.so.3");

namespace imza {

namespace {

/// The functions of libcrypto the check uses.
struct Kripto {
  static constexpr const char* soname = "libcrypto.so.3";
  // Each pointer takes its type from the OpenSSL declaration, so calls through the table are
  // type-checked like direct calls. The leading `::` is needed because the member has the same
  // name as the function.
  decltype(&::d2i_PUBKEY) d2i_PUBKEY;
  decltype(&::EVP_PKEY_free) EVP_PKEY_free;
  decltype(&::EVP_MD_CTX_new) EVP_MD_CTX_new;
  decltype(&::EVP_MD_CTX_free) EVP_MD_CTX_free;
  decltype(&::EVP_sha256) EVP_sha256;
  decltype(&::EVP_DigestInit_ex) EVP_DigestInit_ex;
  decltype(&::EVP_DigestUpdate) EVP_DigestUpdate;
  decltype(&::EVP_DigestFinal_ex) EVP_DigestFinal_ex;
  decltype(&::EVP_DigestVerifyInit) EVP_DigestVerifyInit;
  decltype(&::EVP_DigestVerifyUpdate) EVP_DigestVerifyUpdate;
  decltype(&::EVP_DigestVerifyFinal) EVP_DigestVerifyFinal;
  decltype(&::ECDSA_SIG_new) ECDSA_SIG_new;
  decltype(&::ECDSA_SIG_set0) ECDSA_SIG_set0;
  decltype(&::ECDSA_SIG_free) ECDSA_SIG_free;
  decltype(&::i2d_ECDSA_SIG) i2d_ECDSA_SIG;
  decltype(&::BN_bin2bn) BN_bin2bn;
  decltype(&::BN_free) BN_free;
  decltype(&::CRYPTO_free) CRYPTO_free;

  // The lookup goes by the text of the name, so each string must match the member beside it. A
  // function added to the table needs a line here too.
  void bul(kutuphane::Kutuphane& k) {
    k.bul("d2i_PUBKEY", d2i_PUBKEY)
        .bul("EVP_PKEY_free", EVP_PKEY_free)
        .bul("EVP_MD_CTX_new", EVP_MD_CTX_new)
        .bul("EVP_MD_CTX_free", EVP_MD_CTX_free)
        .bul("EVP_sha256", EVP_sha256)
        .bul("EVP_DigestInit_ex", EVP_DigestInit_ex)
        .bul("EVP_DigestUpdate", EVP_DigestUpdate)
        .bul("EVP_DigestFinal_ex", EVP_DigestFinal_ex)
        .bul("EVP_DigestVerifyInit", EVP_DigestVerifyInit)
        .bul("EVP_DigestVerifyUpdate", EVP_DigestVerifyUpdate)
        .bul("EVP_DigestVerifyFinal", EVP_DigestVerifyFinal)
        .bul("ECDSA_SIG_new", ECDSA_SIG_new)
        .bul("ECDSA_SIG_set0", ECDSA_SIG_set0)
        .bul("ECDSA_SIG_free", ECDSA_SIG_free)
        .bul("i2d_ECDSA_SIG", i2d_ECDSA_SIG)
        .bul("BN_bin2bn", BN_bin2bn)
        .bul("BN_free", BN_free)
        .bul("CRYPTO_free", CRYPTO_free);
  }
};

// The deleters carry the table because the free functions are known only at run time. `unique_ptr`
// skips the deleter for a null pointer, so a failed allocation needs no special case.
struct AnahtarSil {
  const Kripto* k;
  void operator()(EVP_PKEY* a) const { k->EVP_PKEY_free(a); }
};
struct BaglamSil {
  const Kripto* k;
  void operator()(EVP_MD_CTX* b) const { k->EVP_MD_CTX_free(b); }
};
struct ImzaSil {
  const Kripto* k;
  void operator()(ECDSA_SIG* i) const { k->ECDSA_SIG_free(i); }
};

/// The raw r||s in the DER form OpenSSL verifies; empty if it cannot be made.
std::string derImza(const Kripto& k, std::string_view ham) {
  // Reads exactly 64 bytes of `ham` without checking its size; `dogrula` compares the length with
  // `imzaBoyu` before calling.
  std::unique_ptr<ECDSA_SIG, ImzaSil> sig(k.ECDSA_SIG_new(), ImzaSil{&k});
  if (!sig) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(ham.data());
  // Big-endian input: bytes 0 to 31 are r and bytes 32 to 63 are s. Leading zero bytes do not
  // change the number.
  BIGNUM* r = k.BN_bin2bn(p, 32, nullptr);
  BIGNUM* s = k.BN_bin2bn(p + 32, 32, nullptr);
  // On success `sig` owns both numbers and frees them. On failure they still belong to this
  // function, and `BN_free` accepts the null one.
  if (!r || !s || !k.ECDSA_SIG_set0(sig.get(), r, s)) {
    k.BN_free(r);
    k.BN_free(s);
    return {};
  }
  // A null `der` makes `i2d_ECDSA_SIG` allocate the buffer, which must be freed here. The length
  // varies: an r starting with 0x90 needs a zero byte in front to stay positive, so it takes 33
  // bytes instead of 32.
  unsigned char* der = nullptr;
  const int n = k.i2d_ECDSA_SIG(sig.get(), &der);
  if (n <= 0) return {};
  std::string sonuc(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  k.CRYPTO_free(der, OPENSSL_FILE, OPENSSL_LINE);  // what OPENSSL_free expands to
  return sonuc;
}

}  // namespace

std::optional<std::array<unsigned char, ozetBoyu>> sha256(
    std::initializer_list<std::string_view> parcalar) {
  const Kripto* k = kutuphane::yukle<Kripto>();
  if (!k) return std::nullopt;
  std::unique_ptr<EVP_MD_CTX, BaglamSil> baglam(k->EVP_MD_CTX_new(), BaglamSil{k});
  if (!baglam || k->EVP_DigestInit_ex(baglam.get(), k->EVP_sha256(), nullptr) != 1)
    return std::nullopt;
  // No separator goes between the parts, so {"ab", "c"} and {"abc"} give the same digest.
  for (std::string_view p : parcalar)
    if (k->EVP_DigestUpdate(baglam.get(), p.data(), p.size()) != 1) return std::nullopt;
  std::array<unsigned char, ozetBoyu> ozet{};
  unsigned int n = 0;
  if (k->EVP_DigestFinal_ex(baglam.get(), ozet.data(), &n) != 1 || n != ozet.size())
    return std::nullopt;
  return ozet;
}

Sonuc dogrula(std::string_view anahtarPem, const std::string& yol, std::string_view surum,
              std::string_view imza) {
  // The PEM is read before libcrypto is loaded, so a malformed key is reported as such even where
  // the library is absent.
  const auto nokta = p256Noktasi(anahtarPem);
  if (!nokta) return Sonuc::anahtarOkunamadi;
  const Kripto* k = kutuphane::yukle<Kripto>();
  if (!k) return Sonuc::dogrulanamadi;
  // OpenSSL gets a freshly built encoding of 27 + 64 = 91 bytes, never the PEM text, so
  // `p256Noktasi` alone decides which texts are accepted.
  const std::string spki = p256AcikAnahtarDer(*nokta);
  // `d2i_PUBKEY` moves this pointer past what it read, so it is a separate variable; `spki` keeps
  // the bytes alive.
  const auto* p = reinterpret_cast<const unsigned char*>(spki.data());
  // d2i_PUBKEY also checks that the point lies on the curve.
  std::unique_ptr<EVP_PKEY, AnahtarSil> anahtar(
      k->d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())), AnahtarSil{k});
  if (!anahtar) return Sonuc::anahtarOkunamadi;
  // Must come before `derImza`, which reads at fixed offsets. A signature of 63 or 65 bytes ends
  // here.
  if (imza.size() != imzaBoyu) return Sonuc::gecersiz;
  const std::string der = derImza(*k, imza);
  if (der.empty()) return Sonuc::gecersiz;

  // The file's own digest first: it is one field of the signed message.
  std::unique_ptr<EVP_MD_CTX, BaglamSil> dosyaBaglami(k->EVP_MD_CTX_new(), BaglamSil{k});
  if (!dosyaBaglami || k->EVP_DigestInit_ex(dosyaBaglami.get(), k->EVP_sha256(), nullptr) != 1)
    return Sonuc::dogrulanamadi;
  // Returning false from the callback stops the read, so a failed hash step and a failed read both
  // end as `dosyaOkunamadi`.
  const bool okundu = indirme::parcaParcaOku(yol, [&](const char* veri, std::size_t n) {
    return k->EVP_DigestUpdate(dosyaBaglami.get(), veri, n) == 1;
  });
  if (!okundu) return Sonuc::dosyaOkunamadi;
  std::array<unsigned char, ozetBoyu> ozet{};
  unsigned int ozetUzunlugu = 0;
  if (k->EVP_DigestFinal_ex(dosyaBaglami.get(), ozet.data(), &ozetUzunlugu) != 1 ||
      ozetUzunlugu != ozet.size()) {
    return Sonuc::dosyaOkunamadi;
  }

  std::unique_ptr<EVP_MD_CTX, BaglamSil> baglam(k->EVP_MD_CTX_new(), BaglamSil{k});
  // OpenSSL hashes the message itself here, so the file's digest is hashed a second time as part
  // of the message. For version "2.2" that message has 33 + 3 + 1 + 32 = 69 bytes.
  if (!baglam || k->EVP_DigestVerifyInit(baglam.get(), nullptr, k->EVP_sha256(), nullptr,
                                         anahtar.get()) != 1) {
    return Sonuc::anahtarOkunamadi;
  }
  const std::string mesaj = imzalananMesaj(surum, ozet);
  if (k->EVP_DigestVerifyUpdate(baglam.get(), mesaj.data(), mesaj.size()) != 1)
    return Sonuc::dogrulanamadi;
  // The result is 1 for a match, 0 for a mismatch and can be negative on other errors, so only a
  // comparison with 1 may accept; a plain truth test would let a negative value pass.
  const int r = k->EVP_DigestVerifyFinal(
      baglam.get(), reinterpret_cast<const unsigned char*>(der.data()), der.size());
  return r == 1 ? Sonuc::gecerli : Sonuc::gecersiz;
}

}  // namespace imza
