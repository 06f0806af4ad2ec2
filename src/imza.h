// Signature check of an update download, with the public key the build was
// given: ECDSA P-256 over the SHA-256 of a short message that binds the
// program to the version it is published as (see `imzalananMesaj`). The
// update server publishes each signature as the raw 64 bytes r||s (each a
// 32-byte big-endian number), the form Windows' BCrypt takes as it is.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace imza {

/// Length of a signature as the update server publishes it.
inline constexpr std::size_t imzaBoyu = 64;

/// Length of a SHA-256 digest.
inline constexpr std::size_t ozetBoyu = 32;

/// The first bytes of every signed message, NUL included: they say what the
/// signature is for, so that a signature this key made for anything else
/// never passes as a release. "v1" names the layout below.
inline constexpr std::string_view imzaOneki{"TavrinelZebraAjani guncelleme v1\0", 33};

/// The message a release signature covers, byte for byte: `imzaOneki`, the
/// version text exactly as surum.txt gives it after trimming, one NUL, then
/// the 32-byte SHA-256 of the whole program. Signing the version with the
/// program is what keeps an older, validly signed program from being
/// published as a newer version (scripts/sign-release builds the same bytes).
std::string imzalananMesaj(std::string_view surum,
                           const std::array<unsigned char, ozetBoyu>& dosyaOzeti);

enum class Sonuc {
  gecerli,           ///< the key signed exactly this file as this version
  gecersiz,          ///< not this key's signature of this file as this version, or no signature
  anahtarOkunamadi,  ///< the key is not a P-256 public key PEM
  dosyaOkunamadi,    ///< the file could not be read to its end
  dogrulanamadi,     ///< the system's cryptography could not be loaded
};

/// Checks the raw signature `imza` (r||s) of the file at `yol` published as
/// version `surum`, with the public key in `anahtarPem`. Uses the system's
/// own cryptography.
Sonuc dogrula(std::string_view anahtarPem, const std::string& yol, std::string_view surum,
              std::string_view imza);

/// The SHA-256 of the parts one after the other, with the system's own
/// cryptography; nothing when it cannot be loaded.
std::optional<std::array<unsigned char, ozetBoyu>> sha256(
    std::initializer_list<std::string_view> parcalar);

/// The point X||Y of a P-256 public key in PEM form (an uncompressed point in
/// a SubjectPublicKeyInfo); nothing for any other text or key.
std::optional<std::array<unsigned char, 64>> p256Noktasi(std::string_view pem);

/// The DER SubjectPublicKeyInfo of the P-256 point X||Y.
std::string p256AcikAnahtarDer(const std::array<unsigned char, 64>& nokta);

}  // namespace imza
