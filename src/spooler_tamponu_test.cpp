#include "spooler_tamponu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using spooler::DWORD;

namespace {

// A scripted entry point: each call takes the next size the spooler says it
// needs and fills the buffer when that size fits, as the Get*/Enum* calls do.
struct Betik {
  std::vector<DWORD> gerekenler;  // the size said at each call
  std::vector<std::string> cagrilar;
  spooler::BOOL operator()(std::uint8_t* t, DWORD boyut, DWORD* gereken) {
    const DWORD g = gerekenler.at(cagrilar.size());
    cagrilar.push_back((t ? "tampon, " : "null, ") + std::to_string(boyut));
    *gereken = g;
    if (!t || boyut < g) return false;
    for (DWORD i = 0; i < g; ++i) t[i] = std::uint8_t(i + 1);
    return true;
  }
};

TEST(BoyutlaOku, ReadsInAtMostTwoCallsAndTakesOnlyAPlausibleSize) {
  struct Durum {
    const char* ad;
    std::vector<DWORD> gerekenler;
    DWORD ilkBoy;  // 0: the first call asks only the size
    bool yanit;
    DWORD boy;
    std::vector<std::string> cagrilar;
  };
  const std::vector<Durum> durumlar = {
      {"iki cagri, tam boyut", {40, 40}, 0, true, 40, {"null, 0", "tampon, 40"}},
      {"kayittan kisa boyut yanit degil", {7, 7}, 0, false, 0, {"null, 0"}},
      {"sifir boyut yanit degil", {0}, 0, false, 0, {"null, 0"}},
      {"siniri asan boyut yanit degil", {200, 200}, 0, false, 0, {"null, 0"}},
      {"sinirda boyut okunur", {100, 100}, 0, true, 100, {"null, 0", "tampon, 100"}},
      {"arada buyuyen yanit yok, ucuncu cagri yok",
       {40, 60, 60},
       0,
       false,
       0,
       {"null, 0", "tampon, 40"}},
      {"yerel tampona sigan tek cagri", {30}, 64, true, 64, {"tampon, 64"}},
      {"yerel tampona sigmayan tam boyutla", {90, 90}, 64, true, 90, {"tampon, 64", "tampon, 90"}},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    Betik betik{d.gerekenler, {}};
    std::uint8_t yerel[64] = {};
    const auto t = spooler::boyutlaOku<std::uint8_t>(
        [&](std::uint8_t* p, DWORD boyut, DWORD* gereken) { return betik(p, boyut, gereken); }, 8,
        d.ilkBoy ? yerel : nullptr, d.ilkBoy, 100);
    EXPECT_EQ(bool(t), d.yanit);
    EXPECT_EQ(t.boy, d.boy);
    EXPECT_EQ(betik.cagrilar, d.cagrilar);
    if (t) {
      EXPECT_EQ(t.veri == yerel, d.cagrilar.size() == 1);
      EXPECT_EQ(t.veri[0], 1);  // what the call wrote, in the buffer it wrote to
    }
  }
}

}  // namespace
