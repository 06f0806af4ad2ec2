// Signature check of an update download: ECDSA P-256 over the SHA-256 of the
// whole file, with the public key the build was given. The update server
// publishes each signature as the raw 64 bytes r||s (each a 32-byte
// big-endian number), the form Windows' BCrypt takes as it is.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace imza {

/// Length of a signature as the update server publishes it.
inline constexpr std::size_t imzaBoyu = 64;

enum class Sonuc {
  gecerli,           ///< the key signed exactly this file
  gecersiz,          ///< a signature of another file or by another key, or not a signature
  anahtarOkunamadi,  ///< the key is not a P-256 public key PEM
  dosyaOkunamadi,    ///< the file could not be read to its end
  dogrulanamadi,     ///< the system's cryptography could not be loaded
};

/// Checks the raw signature `imza` (r||s) of the file at `yol` with the
/// public key in `anahtarPem`. Uses the system's own cryptography.
Sonuc dogrula(std::string_view anahtarPem, const std::string& yol, std::string_view imza);

/// The point X||Y of a P-256 public key in PEM form (an uncompressed point in
/// a SubjectPublicKeyInfo); nothing for any other text or key.
std::optional<std::array<unsigned char, 64>> p256Noktasi(std::string_view pem);

/// The DER SubjectPublicKeyInfo of the P-256 point X||Y.
std::string p256AcikAnahtarDer(const std::array<unsigned char, 64>& nokta);

}  // namespace imza
