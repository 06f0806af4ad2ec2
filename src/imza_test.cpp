#include "imza.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "guncelle_test_yardimcisi.h"

namespace {

using guncelle_test::GeciciDizin;
using imza::Sonuc;

// Made with scripts/sign-release: two key pairs and signatures of the text
// below published as version "2.2". The signatures with a leading zero byte
// in r or in s check that both sides pad the numbers to 32 bytes.
constexpr const char* anahtarA =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
    "pN7DSoFdCu/kkg4FBvKVEAsXQyP+nVrMlE/mU1pChMvHMtHUcpK9Px6JSw==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* anahtarB =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAE2foZwb15/8msw8BCG6ozTHWOQlzU\n"
    "tt+GXQGy/BTZsFjNwGNVnDbkR6nnNc76d7MeQe4Pvth++9kYpj9BWwzlzA==\n"
    "-----END PUBLIC KEY-----\n";
constexpr const char* icerik = "Tavrinel imza testi\n";
constexpr const char* surum = "2.2";
constexpr const char* imzaA =
    "2de62185bb919ebe47ad86c8b5a39cf2c9538cb34099af1679679b3a19876c08"
    "90f830a35f4aac8ec7e0a2de355933757e1b719201546e21e3cc6b40de8d3ced";
constexpr const char* imzaAsifirR =
    "00be94c3aed6a8a3b0cb514d0e681980b091f37496f02bad9f2d52556989b89e"
    "84ef643e6b5937e1b365e577db38832a89ece7c712959ec26fe93cd74b35b88c";
constexpr const char* imzaAsifirS =
    "57010eee4fd1917757c596a2057c251b67f9055560ae76b4265c4ab9b7bbcd54"
    "00e75e9f60053d3e770857fdf78a41727e6f186322f72044043a2543eab5ac5a";
constexpr const char* imzaB =
    "51f358f22054f05c7430cd3fea563262e7aea75b1f878afc96d1c51d06293f02"
    "fae986e70f62603f372ba491c64d014a91135c018888a550b10f6c12eb5b2e6b";
// Key A's signature over the SHA-256 of the file alone (openssl dgst -sign),
// with no version: what an older release script made.
constexpr const char* imzaAyalnizDosya =
    "7624b89e0fe2f07a11729a3cc409f214ac4453554d7c9942025bb39e120ea3cd"
    "f39ca5574ee42275a15e494b8c62cf801f26e5515321213c9657f92f5947d69a";
// sha256sum of `icerik`.
constexpr const char* icerikOzeti =
    "e670bfe65afd23872fa5e97d9c8719ece8c9c08fb11dc03da83d1cadb5078f3f";

std::string hex(const char* h) {
  std::string b;
  for (std::size_t i = 0; h[i] && h[i + 1]; i += 2)
    b.push_back(static_cast<char>(std::stoi(std::string(h + i, 2), nullptr, 16)));
  return b;
}

class Imza : public ::testing::Test {
 protected:
  void SetUp() override { guncelle_test::dosyaYaz(dosya, icerik); }
  GeciciDizin dizin;
  std::string dosya = dizin / "program";
};

TEST_F(Imza, AFileTheKeySignedIsValid) {
  for (const char* i : {imzaA, imzaAsifirR, imzaAsifirS})
    EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(i)), Sonuc::gecerli) << i;
  EXPECT_EQ(imza::dogrula(anahtarB, dosya, surum, hex(imzaB)), Sonuc::gecerli);
}

TEST_F(Imza, AnotherFileAnotherKeyOrABrokenSignatureIsInvalid) {
  EXPECT_EQ(imza::dogrula(anahtarB, dosya, surum, hex(imzaA)), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaB)), Sonuc::gecersiz);

  std::string bozuk = hex(imzaA);
  bozuk[40] ^= 0x01;
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, bozuk), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaA).substr(0, 63)), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaA) + '\0'), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, std::string(64, '\0')), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, std::string(64, '\xff')), Sonuc::gecersiz);

  // One byte of the file changed, one byte added, the last byte dropped.
  std::string degisik = icerik;
  degisik[3] ^= 0x20;
  for (const std::string& d : {degisik, std::string(icerik) + "x",
                               std::string(icerik).substr(0, std::string(icerik).size() - 1)}) {
    guncelle_test::dosyaYaz(dosya, d);
    EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaA)), Sonuc::gecersiz) << d;
  }
}

TEST(ImzalananMesaj, ItsLayoutIsFixed) {
  // The bytes scripts/sign-release signs: prefix and NUL, version and NUL, digest.
  std::array<unsigned char, imza::ozetBoyu> ozet{};
  const std::string h = hex(icerikOzeti);
  std::copy(h.begin(), h.end(), ozet.begin());
  const std::string beklenen =
      std::string("TavrinelZebraAjani guncelleme v1") + '\0' + "2.2" + '\0' + h;
  EXPECT_EQ(imza::imzalananMesaj("2.2", ozet), beklenen);
  EXPECT_EQ(imza::imzalananMesaj("", ozet).size(), 33u + 1 + 32);
}

TEST_F(Imza, ASignatureIsInvalidForAnotherVersion) {
  // The signature names "2.2": any other text read from surum.txt refuses it,
  // the same program published under a newer number first of all.
  for (const std::string& baska :
       {std::string("9.9"), std::string("2.3"), std::string("2.2.0"), std::string("2.2 "),
        std::string(" 2.2"), std::string("2.2\n"), std::string(""), std::string("2.2", 4),
        std::string("2."), std::string("TavrinelZebraAjani guncelleme v1")}) {
    EXPECT_EQ(imza::dogrula(anahtarA, dosya, baska, hex(imzaA)), Sonuc::gecersiz)
        << "[" << baska << "]";
  }
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaA)), Sonuc::gecerli);
}

TEST_F(Imza, ASignatureOfTheFileAloneIsInvalid) {
  // A signature over the program's bytes alone binds no version.
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, surum, hex(imzaAyalnizDosya)), Sonuc::gecersiz);
  EXPECT_EQ(imza::dogrula(anahtarA, dosya, "", hex(imzaAyalnizDosya)), Sonuc::gecersiz);
}

TEST_F(Imza, AFileThatCannotBeReadIsReportedSo) {
  EXPECT_EQ(imza::dogrula(anahtarA, dizin / "yok", surum, hex(imzaA)), Sonuc::dosyaOkunamadi);
}

TEST_F(Imza, KeysOtherThanP256AreNotRead) {
  const char* anahtarlar[] = {
      "",
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q",
      // The same point compressed.
      "-----BEGIN PUBLIC KEY-----\n"
      "MDkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDIgADvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
      "pN7DSoFdCu/kkg4=\n"
      "-----END PUBLIC KEY-----\n",
      // A P-384 key.
      "-----BEGIN PUBLIC KEY-----\n"
      "MHYwEAYHKoZIzj0CAQYFK4EEACIDYgAE4mB3h4Ym/mmHXmAZS9/jzeXjJwxvcrfv\n"
      "h2DMGG1yK2ceFS2ncy0xHn9Jd7ACzCNpR8+YlSxcTlRzUkmvfOSVLW1RPvtdvnfx\n"
      "IGymf1YzZWh8Nk6glpjWZVGcIbjdqx3Y\n"
      "-----END PUBLIC KEY-----\n",
      // Cut short, a stray character, no end line.
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
      "-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
      "pN7DSoFdCu/kkg4FBvKVEAsXQyP+nVrMlE/mU1pChMvHMtHUcpK9Px6JSw=!\n"
      "-----END PUBLIC KEY-----\n",
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
      "pN7DSoFdCu/kkg4FBvKVEAsXQyP+nVrMlE/mU1pChMvHMtHUcpK9Px6JSw==\n",
  };
  for (const char* a : anahtarlar) {
    EXPECT_FALSE(imza::p256Noktasi(a).has_value()) << a;
    EXPECT_EQ(imza::dogrula(a, dosya, surum, hex(imzaA)), Sonuc::anahtarOkunamadi) << a;
  }
}

TEST_F(Imza, PemLineEndsAndTheTextAroundItDoNotMatter) {
  const std::string crlf =
      "yorum\r\n-----BEGIN PUBLIC KEY-----\r\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\r\n"
      "pN7DSoFdCu/kkg4FBvKVEAsXQyP+nVrMlE/mU1pChMvHMtHUcpK9Px6JSw==\r\n"
      "-----END PUBLIC KEY-----\r\n";
  const auto nokta = imza::p256Noktasi(crlf);
  ASSERT_TRUE(nokta.has_value());
  EXPECT_EQ(*nokta, *imza::p256Noktasi(anahtarA));
  // X begins be 84 9e 62 and Y ends 1e 89 4b (the key's DER, decoded by hand).
  EXPECT_EQ((*nokta)[0], 0xbe);
  EXPECT_EQ((*nokta)[3], 0x62);
  EXPECT_EQ((*nokta)[63], 0x4b);
  EXPECT_EQ(imza::dogrula(crlf, dosya, surum, hex(imzaA)), Sonuc::gecerli);
}

TEST_F(Imza, APointOffTheCurveIsNotAccepted) {
  // Y with its last bit flipped: the layout is right, the point is not on the curve.
  const std::string egriDisi =
      "-----BEGIN PUBLIC KEY-----\n"
      "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEvoSeYnacB3vFgrZLHck+y2VqVm/Q\n"
      "pN7DSoFdCu/kkg4FBvKVEAsXQyP+nVrMlE/mU1pChMvHMtHUcpK9Px6JSg==\n"
      "-----END PUBLIC KEY-----\n";
  EXPECT_NE(imza::dogrula(egriDisi, dosya, surum, hex(imzaA)), Sonuc::gecerli);
}

}  // namespace
