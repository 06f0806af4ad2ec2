#include "is_durumu.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using std::string;
using std::vector;

namespace {

namespace isb = spooler::is;
namespace yzb = spooler::yazici;

TEST(IsDurumu, FollowsTheJobAndPrinterFlagsAndTheLastStateSeen) {
  struct Durum {
    const char* ad;
    std::optional<spooler::DWORD> is;
    spooler::DWORD yazici;
    IsDurumu onceki;
    bool bitenIsleriTutar;
    IsDurumu beklenen;
  };
  using D = IsDurumu;
  const spooler::DWORD yok = 0;
  const std::optional<spooler::DWORD> gitti;
  const vector<Durum> durumlar = {
      {"kuyrukta", yok, 0, D::kuyrukta, false, D::kuyrukta},
      {"biriktiriliyor", isb::biriktiriliyor, 0, D::kuyrukta, false, D::gonderiliyor},
      {"basiliyor", isb::basiliyor, 0, D::kuyrukta, true, D::gonderiliyor},
      {"is duraklatildi", isb::duraklatildi, 0, D::kuyrukta, false, D::bekletiliyor},
      {"yazici duraklatildi", yok, yzb::duraklatildi, D::kuyrukta, true, D::bekletiliyor},
      {"hata", isb::hata, 0, D::kuyrukta, false, D::hata},
      {"cevrimdisi", isb::cevrimdisi | isb::basiliyor, 0, D::kuyrukta, false, D::hata},
      {"kagit bitti", isb::kagitBitti, 0, D::kuyrukta, false, D::hata},
      {"mudahale", isb::mudahaleGerekli, 0, D::kuyrukta, false, D::hata},
      {"aygit engelli", isb::aygitEngelli, 0, D::kuyrukta, false, D::hata},
      {"basilirken yazici cevrimdisi", isb::basiliyor, yzb::cevrimdisi, D::kuyrukta, true, D::hata},
      {"basilirken kapak acik", isb::basiliyor, yzb::kapakAcik, D::kuyrukta, false, D::hata},
      {"kuyrukta, yazici hatali", yok, yzb::cevrimdisi, D::kuyrukta, true, D::kuyrukta},
      {"basildi", isb::basildi, 0, D::kuyrukta, false, D::gonderildi},
      {"tamamlandi", isb::basildi | isb::tamamlandi, yzb::duraklatildi, D::hata, true,
       D::gonderildi},
      {"siliniyor", isb::siliniyor | isb::basiliyor, 0, D::kuyrukta, false, D::iptal},
      {"silindi", isb::silindi | isb::hata, 0, D::kuyrukta, false, D::iptal},
      // Gone from the spooler: what was seen last decides.
      {"gitti, Windows", gitti, 0, D::gonderiliyor, false, D::gonderildi},
      {"gitti, Windows, hic bakilmadi", gitti, 0, D::kuyrukta, false, D::gonderildi},
      {"gitti, gecmis tutan spooler", gitti, 0, D::gonderiliyor, true, D::bilinmiyor},
      {"gitti, hatadan sonra", gitti, 0, D::hata, false, D::bilinmiyor},
      {"gitti, iptalden sonra", gitti, 0, D::iptal, false, D::iptal},
      {"gitti, iptalden sonra, gecmis", gitti, 0, D::iptal, true, D::iptal},
      {"gitti, gonderildikten sonra", gitti, 0, D::gonderildi, true, D::gonderildi},
      {"gitti, bilinmiyordu", gitti, 0, D::bilinmiyor, false, D::bilinmiyor},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(durumAdi(isDurumu(d.is, d.yazici, 0, d.onceki, d.bitenIsleriTutar)),
              durumAdi(d.beklenen))
        << d.ad;
  // A printer set to work offline is offline.
  EXPECT_EQ(isDurumu(isb::basiliyor, 0, yzb::cevrimdisiCalis, D::kuyrukta, false), D::hata);
}

TEST(Nedenler, NamesTheReasonsTheFlagsStandFor) {
  struct Durum {
    spooler::DWORD is, yazici, nitelik;
    vector<string> beklenen;
  };
  const vector<Durum> durumlar = {
      {0, 0, 0, {}},
      {0, yzb::basiyor | yzb::mesgul, 0, {}},
      {0, yzb::cevrimdisi, 0, {"cevrimdisi"}},
      {0, 0, yzb::cevrimdisiCalis, {"cevrimdisi"}},
      {isb::cevrimdisi | isb::hata, 0, 0, {"cevrimdisi"}},
      {0, yzb::kagitBitti | yzb::hata, 0, {"kagit-bitti"}},
      {isb::kagitBitti, 0, 0, {"kagit-bitti"}},
      {0, yzb::kapakAcik, 0, {"kapak-acik"}},
      {0, yzb::kagitSikisti, 0, {"kagit-sikisti"}},
      {0, yzb::seritBitti, 0, {"serit-bitti"}},
      {0, yzb::duraklatildi, 0, {"duraklatildi"}},
      {isb::duraklatildi, 0, 0, {"duraklatildi"}},
      {isb::mudahaleGerekli, yzb::mudahaleGerekli, 0, {"mudahale-gerekli"}},
      // "hata" only for an error no other word explains.
      {isb::hata, 0, 0, {"hata"}},
      {0, yzb::hata, 0, {"hata"}},
      {0, yzb::kullanilamaz, 0, {"hata"}},
      {isb::aygitEngelli, 0, 0, {"hata"}},
      {0, yzb::cevrimdisi | yzb::kagitSorunu, 0, {"cevrimdisi", "hata"}},
      {isb::hata, yzb::duraklatildi, 0, {"duraklatildi", "hata"}},
      {0,
       yzb::cevrimdisi | yzb::kagitBitti | yzb::kapakAcik | yzb::kagitSikisti | yzb::seritBitti |
           yzb::duraklatildi | yzb::mudahaleGerekli | yzb::hata,
       0,
       {"cevrimdisi", "kagit-bitti", "kapak-acik", "kagit-sikisti", "serit-bitti", "duraklatildi",
        "mudahale-gerekli"}},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(nedenler(d.is, d.yazici, d.nitelik), d.beklenen)
        << std::hex << d.is << " " << d.yazici << " " << d.nitelik;
}

TEST(YaziciDurumu, FollowsThePrintersFlagsAndItsJobCount) {
  struct Durum {
    spooler::DWORD bayrak, nitelik, isler;
    const char* beklenen;
  };
  const Durum durumlar[] = {
      {0, 0, 0, "hazir"},
      {0, 0, 2, "mesgul"},
      {yzb::basiyor, 0, 0, "mesgul"},
      {yzb::isleniyor, 0, 0, "mesgul"},
      {yzb::duraklatildi, 0, 3, "duraklatildi"},
      {yzb::cevrimdisi, 0, 0, "hata"},
      {0, yzb::cevrimdisiCalis, 0, "hata"},
      {yzb::duraklatildi | yzb::kagitBitti, 0, 0, "hata"},
      {yzb::hata | yzb::basiyor, 0, 1, "hata"},
  };
  for (const auto& d : durumlar)
    EXPECT_EQ(yaziciDurumu(d.bayrak, d.nitelik, d.isler), d.beklenen) << std::hex << d.bayrak;
}

}  // namespace
