// Signature check with Windows' own cryptography (BCrypt).
#include <windows.h>
#include <bcrypt.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "imza.h"
#include "indirme_dosyasi.h"

namespace imza {

namespace {

// NTSTATUS is signed: success and informational codes are zero or above, warnings and errors are
// negative.
bool basarili(NTSTATUS s) { return s >= 0; }

/// An algorithm provider, closed on every way out.
struct Saglayici {
  BCRYPT_ALG_HANDLE h = nullptr;
  // The status is not kept. A null `h` is the sign of failure, and callers must test it before
  // use.
  explicit Saglayici(const wchar_t* algoritma) {
    if (!basarili(::BCryptOpenAlgorithmProvider(&h, algoritma, nullptr, 0))) h = nullptr;
  }
  ~Saglayici() {
    if (h) ::BCryptCloseAlgorithmProvider(h, 0);
  }
  // A copy would close the same handle twice.
  Saglayici(const Saglayici&) = delete;
  Saglayici& operator=(const Saglayici&) = delete;
};

// Filled through `&h` by the import call. Declare it after its provider: locals are destroyed in
// reverse order, so the key goes before the provider it came from.
struct Anahtar {
  BCRYPT_KEY_HANDLE h = nullptr;
  ~Anahtar() {
    if (h) ::BCryptDestroyKey(h);
  }
};

// Same pattern for a running hash; `h` stays null, and nothing is destroyed, if creation fails.
struct Ozet {
  BCRYPT_HASH_HANDLE h = nullptr;
  ~Ozet() {
    if (h) ::BCryptDestroyHash(h);
  }
};

/// The SHA-256 of the bytes `kaynak` hands to the function it is given,
/// in order; false when a piece cannot be hashed or `kaynak` fails.
template <typename Kaynak>
bool ozetle(BCRYPT_ALG_HANDLE sha, std::array<unsigned char, ozetBoyu>& ozet, Kaynak kaynak) {
  Ozet o;
  if (!basarili(::BCryptCreateHash(sha, &o.h, nullptr, 0, nullptr, 0, 0))) return false;
  // A named `std::function` because `parcaParcaOku` takes that type. The `const_cast` is there
  // only because the BCrypt parameter is not const; the input is just read.
  const std::function<bool(const char*, std::size_t)> besle = [&](const char* veri, std::size_t n) {
    return basarili(::BCryptHashData(o.h, reinterpret_cast<PUCHAR>(const_cast<char*>(veri)),
                                     static_cast<ULONG>(n), 0));
  };
  // The `&&` keeps the hash from being finished after a failed or partial feed.
  return kaynak(besle) &&
         basarili(::BCryptFinishHash(o.h, ozet.data(), static_cast<ULONG>(ozet.size()), 0));
}

}  // namespace

std::optional<std::array<unsigned char, ozetBoyu>> sha256(
    std::initializer_list<std::string_view> parcalar) {
  Saglayici sha(BCRYPT_SHA256_ALGORITHM);
  if (!sha.h) return std::nullopt;
  std::array<unsigned char, ozetBoyu> ozet{};
  // Stops at the first part that cannot be hashed, which makes `ozetle` return false.
  const auto parcalariVer = [&](const auto& besle) {
    for (std::string_view p : parcalar)
      if (!besle(p.data(), p.size())) return false;
    return true;
  };
  if (!ozetle(sha.h, ozet, parcalariVer)) return std::nullopt;
  return ozet;
}

Sonuc dogrula(std::string_view anahtarPem, const std::string& yol, std::string_view surum,
              std::string_view imza) {
  const auto nokta = p256Noktasi(anahtarPem);
  if (!nokta) return Sonuc::anahtarOkunamadi;

  Saglayici ecdsa(BCRYPT_ECDSA_P256_ALGORITHM);
  if (!ecdsa.h) return Sonuc::anahtarOkunamadi;
  // BCRYPT_ECCPUBLIC_BLOB: the header, then X and Y of 32 bytes each.
  std::vector<unsigned char> blob(sizeof(BCRYPT_ECCKEY_BLOB) + nokta->size());
  // 32 is the length of one coordinate, not of the whole key. With the 8-byte header the blob has
  // 8 + 64 = 72 bytes.
  BCRYPT_ECCKEY_BLOB baslik{BCRYPT_ECDSA_PUBLIC_P256_MAGIC, 32};
  std::memcpy(blob.data(), &baslik, sizeof baslik);
  std::memcpy(blob.data() + sizeof baslik, nokta->data(), nokta->size());
  Anahtar anahtar;
  if (!basarili(::BCryptImportKeyPair(ecdsa.h, nullptr, BCRYPT_ECCPUBLIC_BLOB, &anahtar.h,
                                      blob.data(), static_cast<ULONG>(blob.size()), 0))) {
    return Sonuc::anahtarOkunamadi;
  }
  // Checked before the file is opened, so a wrong length costs no read.
  if (imza.size() != imzaBoyu) return Sonuc::gecersiz;

  Saglayici sha(BCRYPT_SHA256_ALGORITHM);
  if (!sha.h) return Sonuc::dosyaOkunamadi;
  // The file's own digest first: it is one field of the signed message.
  std::array<unsigned char, ozetBoyu> dosyaOzeti{};
  // One false covers both a file that could not be read and a piece that could not be hashed.
  const bool dosyaOzetlendi = ozetle(
      sha.h, dosyaOzeti, [&](const auto& besle) { return indirme::parcaParcaOku(yol, besle); });
  if (!dosyaOzetlendi) return Sonuc::dosyaOkunamadi;
  const std::string mesaj = imzalananMesaj(surum, dosyaOzeti);
  // `BCryptVerifySignature` takes a digest, not a message, so the message is hashed here first.
  std::array<unsigned char, ozetBoyu> mesajOzeti{};
  const auto mesajiVer = [&](const auto& besle) { return besle(mesaj.data(), mesaj.size()); };
  if (!ozetle(sha.h, mesajOzeti, mesajiVer)) return Sonuc::dogrulanamadi;
  // The signature parameter is not const while `imza` is a read-only view, hence the copy. The raw
  // r||s needs no re-encoding.
  std::vector<unsigned char> ham(imza.begin(), imza.end());
  const NTSTATUS s = ::BCryptVerifySignature(anahtar.h, nullptr, mesajOzeti.data(),
                                             static_cast<ULONG>(mesajOzeti.size()), ham.data(),
                                             static_cast<ULONG>(ham.size()), 0);
  // Every failure status counts as an invalid signature, not only a mismatch.
  return basarili(s) ? Sonuc::gecerli : Sonuc::gecersiz;
}

}  // namespace imza
