#include "http_govde_okuyucu.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <gtest/gtest.h>

namespace http {
namespace {

struct Durum {
  const char* ad;
  std::string baslik;  // the header, with the body's first bytes read with it
  std::string soket;   // what later reads find, at most `parca` bytes each
  std::size_t tutulacak, atilacak, cerceveSiniri;
  GovdeOkuyucu::Adim beklenen;
  std::string govde;  // what is kept
  bool yerinde;       // some read went straight into the body's room
  std::size_t parca = 4;
};

void PrintTo(const Durum& d, std::ostream* o) { *o << d.ad; }

class GovdeOkuyucuTest : public ::testing::TestWithParam<Durum> {};

/// The session's loop without a socket: the header parsed as the session
/// does, then reads served from `soket` wherever the reader asks for them.
TEST_P(GovdeOkuyucuTest, ReadsTheBodyWhereItSaysAndEndsAsFramed) {
  const Durum& d = GetParam();
  Istek istek;
  IstekAyristirici p(istek);
  p.body_limit(boost::none);
  boost::beast::flat_buffer tampon;
  {
    auto yer = tampon.prepare(d.baslik.size());
    std::memcpy(yer.data(), d.baslik.data(), d.baslik.size());
    tampon.commit(d.baslik.size());
    boost::system::error_code ec;
    tampon.consume(p.put(tampon.data(), ec));
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_TRUE(p.is_header_done());
  }
  std::string govde = "the last body";
  GovdeOkuyucu okuyucu(p, govde, d.tutulacak, d.atilacak, d.cerceveSiniri);
  std::string_view soket = d.soket;
  bool yerinde = false;
  GovdeOkuyucu::Adim adim;
  for (int tur = 0;; ++tur) {
    ASSERT_LT(tur, 1000) << "the body never ends";
    adim = okuyucu.ilerle(tampon);
    if (adim != GovdeOkuyucu::Adim::okunacak) break;
    ASSERT_FALSE(soket.empty()) << "a read past what the client sent";
    const auto yer = okuyucu.okumaYeri(tampon);
    const auto* bas = static_cast<const char*>(yer.data());
    yerinde = yerinde || (bas >= govde.data() && bas < govde.data() + govde.size());
    const std::size_t n = std::min({yer.size(), soket.size(), d.parca});
    std::memcpy(yer.data(), soket.data(), n);
    soket.remove_prefix(n);
    if (!okuyucu.okundu(tampon, n)) {
      adim = GovdeOkuyucu::Adim::kotu;
      break;
    }
  }
  EXPECT_EQ(adim, d.beklenen);
  if (adim == GovdeOkuyucu::Adim::kotu) return;
  EXPECT_EQ(govde, d.govde);
  EXPECT_EQ(yerinde, d.yerinde);
}

constexpr auto tamam = GovdeOkuyucu::Adim::tamam;
constexpr auto kesik = GovdeOkuyucu::Adim::kesik;
constexpr auto kotu = GovdeOkuyucu::Adim::kotu;

const std::string uzunluklu = "POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\n";
const std::string parcali = "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Durumlar, GovdeOkuyucuTest,
    ::testing::Values(
        // Announced length: what came with the header is copied, the rest
        // read into the body's room.
        Durum{"uzunluklu_yerinde", uzunluklu + "abc", "defghij", 100, 0, 64, tamam, "abcdefghij",
              true},
        Durum{"uzunluklu_hepsi_baslikla", uzunluklu + "abcdefghij", "", 100, 0, 64, tamam,
              "abcdefghij", false},
        // The kept part full: the dropped part goes through the buffer.
        Durum{"uzunluklu_kalani_atilir", uzunluklu + "a", "bcdefghij", 4, 100, 64, tamam, "abcd",
              true},
        Durum{"uzunluklu_sinirda_kesilir", uzunluklu, "abcdefghij", 4, 2, 64, kesik, "abcd", true},
        // A body only dropped is never read into the body's room.
        Durum{"yalnizca_atilir", uzunluklu, "abcdefghij", 0, 100, 64, tamam, "", false},
        // Chunked: every read goes into the buffer, the framing is taken out.
        Durum{"parcali", parcali + "3\r\nab", "c\r\n4;x=1\r\ndefg\r\n0\r\n\r\n", 100, 0, 64, tamam,
              "abcdefg", false},
        Durum{"parcali_sinirda_kesilir", parcali, "8\r\nabcdefgh\r\n0\r\n\r\n", 3, 1, 64, kesik,
              "abc", false},
        Durum{"parcali_kotu_boy", parcali, "zz\r\nab\r\n0\r\n\r\n", 100, 0, 64, kotu, "", false},
        // Size lines and extensions count against the framing's bound, even
        // while a line has not ended: a client that never ends one is
        // refused before it has sent all it has.
        Durum{"parcali_cerceve_siniri", parcali, "1;" + std::string(40, 'u'), 100, 0, 16, kotu, "",
              false}),
    [](const auto& i) { return std::string(i.param.ad); });

}  // namespace
}  // namespace http
