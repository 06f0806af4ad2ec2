// The one key format the build accepts, read without a cryptography library
// so that both systems accept exactly the same texts.
#include "imza.h"

#include <algorithm>
#include <cstring>

namespace imza {

namespace {

/// Every P-256 SubjectPublicKeyInfo with an uncompressed point starts with
/// these bytes: SEQUENCE { SEQUENCE { OID ecPublicKey, OID prime256v1 },
/// BIT STRING (no unused bits) { 0x04, X, Y } }.
constexpr unsigned char spkiBasi[] = {0x30, 0x59, 0x30, 0x13, 0x06, 0x07, 0x2a, 0x86, 0x48,
                                      0xce, 0x3d, 0x02, 0x01, 0x06, 0x08, 0x2a, 0x86, 0x48,
                                      0xce, 0x3d, 0x03, 0x01, 0x07, 0x03, 0x42, 0x00, 0x04};

constexpr std::string_view pemBasi = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view pemSonu = "-----END PUBLIC KEY-----";

int base64Degeri(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

/// Strict base64 with line breaks and blanks between characters allowed.
std::optional<std::string> base64Coz(std::string_view metin) {
  std::string cikti;
  unsigned birikim = 0;
  int bit = 0;
  std::size_t dolgu = 0, karakter = 0;
  for (char c : metin) {
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    ++karakter;
    if (c == '=') {
      ++dolgu;
      continue;
    }
    const int d = base64Degeri(c);
    if (d < 0 || dolgu > 0) return std::nullopt;  // a character after the padding
    birikim = (birikim << 6) | static_cast<unsigned>(d);
    bit += 6;
    if (bit >= 8) {
      bit -= 8;
      cikti.push_back(static_cast<char>((birikim >> bit) & 0xFF));
    }
  }
  if (karakter % 4 != 0 || dolgu > 2) return std::nullopt;
  return cikti;
}

}  // namespace

std::optional<std::array<unsigned char, 64>> p256Noktasi(std::string_view pem) {
  const auto bas = pem.find(pemBasi);
  if (bas == std::string_view::npos) return std::nullopt;
  const auto govdeBasi = bas + pemBasi.size();
  const auto son = pem.find(pemSonu, govdeBasi);
  if (son == std::string_view::npos) return std::nullopt;
  const auto der = base64Coz(pem.substr(govdeBasi, son - govdeBasi));
  if (!der || der->size() != sizeof spkiBasi + 64 ||
      std::memcmp(der->data(), spkiBasi, sizeof spkiBasi) != 0) {
    return std::nullopt;
  }
  std::array<unsigned char, 64> nokta;
  std::memcpy(nokta.data(), der->data() + sizeof spkiBasi, nokta.size());
  return nokta;
}

std::string imzalananMesaj(std::string_view surum,
                           const std::array<unsigned char, ozetBoyu>& dosyaOzeti) {
  std::string m(imzaOneki);
  m.append(surum);
  m.push_back('\0');
  m.append(reinterpret_cast<const char*>(dosyaOzeti.data()), dosyaOzeti.size());
  return m;
}

std::string p256AcikAnahtarDer(const std::array<unsigned char, 64>& nokta) {
  std::string der(reinterpret_cast<const char*>(spkiBasi), sizeof spkiBasi);
  der.append(reinterpret_cast<const char*>(nokta.data()), nokta.size());
  return der;
}

}  // namespace imza
