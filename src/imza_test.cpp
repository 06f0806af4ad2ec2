#include "imza.h"

#include <gtest/gtest.h>

#include <string>

#include "guncelle_test_yardimcisi.h"

namespace {

using guncelle_test::GeciciDizin;
using imza::Sonuc;

// Made with scripts/sign-release: two key pairs and signatures of the text
// below. The signatures with a leading zero byte in r or in s check that
// both sides pad the numbers to 32 bytes.
constexpr const char* anahtarA =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
    "VdERa9FL1jpj8KAAvY5hq08bfg+FqWMfevPpvl7gaO+CyMutstk7kGvrVg==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* anahtarB =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAES/TDfeKfWCN9C0XBCAg3MqHlW2jw\n"
    "lLmnroH7juBqStZ3LeLoN/fxX25Xc/lR2Sb8Qgld4V9NLeDPYZxqHlgO2g==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* icerik = "Tavrinel imza testi\n";
constexpr const char* imzaA =
    "e0382cf08808631dc59d498e12d550154bd4e2e4351514783e51b5b0830d03af"
    "e947144dec9ece6ad23f532962e366fd4cff95646a729cc75c25f9c57155157b";
constexpr const char* imzaAsifirR =
    "001d403ec91f9a2167d4b91bdf50d948f3705ea6e19afbc6e8b3ad053c54efcb"
    "ba87c0295d9a64cd7cf78838848dac9c336391b4d31690c24f94fd039ea0912d";
constexpr const char* imzaAsifirS =
    "a36b2aa916b1e7b0b2b11215a25a353fd7f82f98a2f2e11d8f9cf84dc39bae53"
    "00b5a99f3e86257d4d3729569ca617b48227f0f77df123a1e06a04f2a1f5eb55";
constexpr const char* imzaB =
    "6f8c58a3557ea8889f169bbb3da2c29d31f6c0d38820a973111e0cb99545dbc4"
    "124e50a454ad7225e5d71b3e5c6560c8f22ba3f3421c2aa982bc1cb2dba6705f";

std::string hex(const char* h) {
  std::string b;
  for (std::size_t i = 0; h[i] && h[i + 1]; i += 2) b.push_back(static_cast<char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return b;
}

class Imza : public ::testing::Test {
 protected:
  void SetUp() override { guncelle_test::dosyaYaz(dosya, icerik); }
  GeciciDizin dizin;
  std::string dosya = dizin / "program";
};

TEST_F(Imza, AnahtarinImzaladigiDosyaGecerli) {
  for (const char* i : {imzaA, imzaAsifirR, imzaAsifirS})
    EXPECT_EQ(imza::dogrula(anahtarA, dosya, hex(i)), Sonuc::gecerli) << i;
  EXPECT_EQ(imza::dogrula(anahtarB, dosya, hex(imzaB)), Sonuc::gecerli);
}

TEST_F(Imza, BaskaDosyaBaskaAnahtarVeBozukImzaGecersiz) {
  EXPECT_EQ(imza::dogrula(anahtarB, dosya, hex(imzaA)), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, hex(imzaB)), Sonuc::gecersiz);

  std::string bozuk = hex(imzaA);
  bozuk[40] ^= 0x01;
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, bozuk), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, hex(imzaA).substr(0, 63)), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, hex(imzaA) + '\0'), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, std::string(64, '\0')), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, std::string(64, '\xff')), Sonuc::gecersiz);

  // One byte of the file changed, one byte added, the last byte dropped.
  std::string degisik = icerik;
  degisik[3] ^= 0x20;
  for (const std::string& d : {degisik, std::string(icerik) + "x",
                               std::string(icerik).substr(0, std::string(icerik).size() - 1)}) {
    guncelle_test::dosyaYaz(dosya, d);
    EXPECT_EQ(imza::dogrula(anahtarA, dosya, hex(imzaA)), Sonuc::gecersiz) << d;
  }
}

TEST_F(Imza, OkunamayanDosya) {
  EXPECT_EQ(imza::dogrula(anahtarA, dizin / "yok", hex(imzaA)), Sonuc::dosyaOkunamadi);
}

TEST_F(Imza, P256DisindakiAnahtarlarOkunmaz) {
  const char* anahtarlar[] = {
      "",
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl",
      // The same point compressed.
      "-----BEGIN PUBLIC KEY-----\n"
      "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgACgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
      "VdERa9FL1jpj8KA=\n"
      "-----END PUBLIC KEY-----\n",
      // A P-384 key.
      "-----BEGIN PUBLIC KEY-----\n"
      "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE4mB3h4Ym/mmHXmAZS9/jzeXjJwxvcrfv\n"
      "h2DMGG1yK2ceFS2ncy0xHn9Jd7ACzCNpR8+YlSxcTlRzUkmvfOSVLW1RPvtdvnfx\n"
      "IGymf1YzZWh8Nk6glpjWZVGcIbjdqx3Y\n"
      "-----END PUBLIC KEY-----\n",
      // Cut short, a stray character, no end line.
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
      "-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
      "VdERa9FL1jpj8KAAvY5hq08bfg+FqWMfevPpvl7gaO+CyMutstk7kGvrVg=!\n"
      "-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
      "VdERa9FL1jpj8KAAvY5hq08bfg+FqWMfevPpvl7gaO+CyMutstk7kGvrVg==\n",
  };
  for (const char* a : anahtarlar) {
    EXPECT_FALSE(imza::p256Noktasi(a).has_value()) << a;
    EXPECT_EQ(imza::dogrula(a, dosya, hex(imzaA)), Sonuc::anahtarOkunamadi) << a;
  }
}

TEST_F(Imza, PemSatirSonlariVeCevresiOnemsiz) {
  const std::string crlf =
      "yorum\r\n-----BEGIN PUBLIC KEY-----\r\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\r\n"
      "VdERa9FL1jpj8KAAvY5hq08bfg+FqWMfevPpvl7gaO+CyMutstk7kGvrVg==\r\n"
      "-----END PUBLIC KEY-----\r\n";
  const auto nokta = imza::p256Noktasi(crlf);
  ASSERT_TRUE(nokta.has_value());
  EXPECT_EQ(*nokta, *imza::p256Noktasi(anahtarA));
  // X begins 81 54 74 f3 and Y ends 6b eb 56 (the key's DER, decoded by hand).
  EXPECT_EQ((*nokta)[0], 0x81);
  EXPECT_EQ((*nokta)[3], 0xf3);
  EXPECT_EQ((*nokta)[63], 0x56);
  EXPECT_EQ(imza::dogrula(crlf, dosya, hex(imzaA)), Sonuc::gecerli);
}

TEST_F(Imza, EgriDisindakiNoktaKabulEdilmez) {
  // Y with its last bit flipped: the layout is right, the point is not on the curve.
  const std::string egriDisi =
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEgVR08+aGvAz3uil1qaCRF8wD7Ycl\n"
      "VdERa9FL1jpj8KAAvY5hq08bfg+FqWMfevPpvl7gaO+CyMutstk7kGvrVw==\n"
      "-----END PUBLIC KEY-----\n";
  EXPECT_NE(imza::dogrula(egriDisi, dosya, hex(imzaA)), Sonuc::gecerli);
}

}  // namespace
