// Signature check with OpenSSL's libcrypto.
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>

#include "imza.h"
#include "indirme_dosyasi.h"

namespace imza {

namespace {

struct AnahtarSil {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct BaglamSil {
  void operator()(EVP_MD_CTX* b) const { EVP_MD_CTX_free(b); }
};
struct ImzaSil {
  void operator()(ECDSA_SIG* i) const { ECDSA_SIG_free(i); }
};

/// The raw r||s in the DER form OpenSSL verifies; empty if it cannot be made.
std::string derImza(std::string_view ham) {
  std::unique_ptr<ECDSA_SIG, ImzaSil> sig(ECDSA_SIG_new());
  if (!sig) return {};
  const auto* p = reinterpret_cast<const unsigned char*>(ham.data());
  BIGNUM* r = BN_bin2bn(p, 32, nullptr);
  BIGNUM* s = BN_bin2bn(p + 32, 32, nullptr);
  if (!r || !s || !ECDSA_SIG_set0(sig.get(), r, s)) {
    BN_free(r);
    BN_free(s);
    return {};
  }
  unsigned char* der = nullptr;
  const int n = i2d_ECDSA_SIG(sig.get(), &der);
  if (n <= 0) return {};
  std::string sonuc(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n));
  OPENSSL_free(der);
  return sonuc;
}

}  // namespace

Sonuc dogrula(std::string_view anahtarPem, const std::string& yol, std::string_view imza) {
  const auto nokta = p256Noktasi(anahtarPem);
  if (!nokta) return Sonuc::anahtarOkunamadi;
  const std::string spki = p256AcikAnahtarDer(*nokta);
  const auto* p = reinterpret_cast<const unsigned char*>(spki.data());
  // d2i_PUBKEY also checks that the point lies on the curve.
  std::unique_ptr<EVP_PKEY, AnahtarSil> anahtar(d2i_PUBKEY(nullptr, &p, static_cast<long>(spki.size())));
  if (!anahtar) return Sonuc::anahtarOkunamadi;
  if (imza.size() != imzaBoyu) return Sonuc::gecersiz;
  const std::string der = derImza(imza);
  if (der.empty()) return Sonuc::gecersiz;

  std::unique_ptr<EVP_MD_CTX, BaglamSil> baglam(EVP_MD_CTX_new());
  if (!baglam ||
      EVP_DigestVerifyInit(baglam.get(), nullptr, EVP_sha256(), nullptr, anahtar.get()) != 1) {
    return Sonuc::anahtarOkunamadi;
  }
  const bool okundu = indirme::parcaParcaOku(yol, [&](const char* veri, std::size_t n) {
    return EVP_DigestVerifyUpdate(baglam.get(), veri, n) == 1;
  });
  if (!okundu) return Sonuc::dosyaOkunamadi;
  const int r = EVP_DigestVerifyFinal(baglam.get(), reinterpret_cast<const unsigned char*>(der.data()),
                                      der.size());
  return r == 1 ? Sonuc::gecerli : Sonuc::gecersiz;
}

}  // namespace imza
