#include "is_durumu.h"

#include <array>

namespace {

using spooler::DWORD;

namespace isb = spooler::is;
namespace yzb = spooler::yazici;

// The printer flags that stop it from printing until someone acts.
constexpr DWORD yaziciHatalari =
    yzb::hata | yzb::kagitSikisti | yzb::kagitBitti | yzb::kagitSorunu | yzb::cevrimdisi |
    yzb::cikisDolu | yzb::kullanilamaz | yzb::seritBitti | yzb::sayfaAtildi | yzb::mudahaleGerekli |
    yzb::bellekBitti | yzb::kapakAcik | yzb::sunucuBilinmiyor;
constexpr DWORD isHatalari =
    isb::hata | isb::cevrimdisi | isb::kagitBitti | isb::mudahaleGerekli | isb::aygitEngelli;

bool yaziciHatali(DWORD bayraklar, DWORD nitelikler) {
  return (bayraklar & yaziciHatalari) || (nitelikler & yzb::cevrimdisiCalis);
}

/// One word of `nedenler` and the job and printer flags that say it.
struct Neden {
  std::string_view ad;
  DWORD isBayragi;
  DWORD yaziciBayragi;
};

constexpr std::array<Neden, 7> adliNedenler = {{
    {"cevrimdisi", isb::cevrimdisi, yzb::cevrimdisi},
    {"kagit-bitti", isb::kagitBitti, yzb::kagitBitti},
    {"kapak-acik", 0, yzb::kapakAcik},
    {"kagit-sikisti", 0, yzb::kagitSikisti},
    {"serit-bitti", 0, yzb::seritBitti},
    {"duraklatildi", isb::duraklatildi, yzb::duraklatildi},
    {"mudahale-gerekli", isb::mudahaleGerekli, yzb::mudahaleGerekli},
}};

}  // namespace

std::string_view durumAdi(IsDurumu d) {
  switch (d) {
    case IsDurumu::kuyrukta:
      return "kuyrukta";
    case IsDurumu::gonderiliyor:
      return "gonderiliyor";
    case IsDurumu::bekletiliyor:
      return "bekletiliyor";
    case IsDurumu::hata:
      return "hata";
    case IsDurumu::gonderildi:
      return "gonderildi";
    case IsDurumu::iptal:
      return "iptal";
    case IsDurumu::bilinmiyor:
      return "bilinmiyor";
  }
  return "bilinmiyor";
}

IsDurumu isDurumu(std::optional<DWORD> isBayraklari, DWORD yaziciBayraklari,
                  DWORD yaziciNitelikleri, IsDurumu onceki, bool bitenIsleriTutar) {
  if (!isBayraklari) {
    // Gone from the spooler. What was seen last decides; with nothing
    // final seen, a spooler that drops finished jobs has sent it, one that
    // keeps them no longer knows.
    switch (onceki) {
      case IsDurumu::iptal:
      case IsDurumu::gonderildi:
      case IsDurumu::bilinmiyor:
        return onceki;
      case IsDurumu::hata:
        return IsDurumu::bilinmiyor;
      default:
        return bitenIsleriTutar ? IsDurumu::bilinmiyor : IsDurumu::gonderildi;
    }
  }
  const DWORD b = *isBayraklari;
  if (b & (isb::siliniyor | isb::silindi)) return IsDurumu::iptal;
  if (b & isHatalari) return IsDurumu::hata;
  if (b & (isb::basildi | isb::tamamlandi)) return IsDurumu::gonderildi;
  if (b & isb::duraklatildi) return IsDurumu::bekletiliyor;
  if (b & (isb::biriktiriliyor | isb::basiliyor))
    return yaziciHatali(yaziciBayraklari, yaziciNitelikleri) ? IsDurumu::hata
                                                             : IsDurumu::gonderiliyor;
  if (yaziciBayraklari & yzb::duraklatildi) return IsDurumu::bekletiliyor;
  return IsDurumu::kuyrukta;
}

std::vector<std::string> nedenler(DWORD isBayraklari, DWORD yaziciBayraklari,
                                  DWORD yaziciNitelikleri) {
  if (yaziciNitelikleri & yzb::cevrimdisiCalis) yaziciBayraklari |= yzb::cevrimdisi;
  std::vector<std::string> liste;
  DWORD aciklanan = 0;  // printer flags that a word of their own explains
  for (const Neden& n : adliNedenler) {
    if ((isBayraklari & n.isBayragi) || (yaziciBayraklari & n.yaziciBayragi)) {
      liste.emplace_back(n.ad);
      aciklanan |= n.yaziciBayragi;
    }
  }
  // The general error flags come with the particular ones: "hata" is said
  // only of an error that no other word explains.
  if (aciklanan & yaziciHatalari) aciklanan |= yzb::hata;
  const bool isHatasi = (isBayraklari & isb::aygitEngelli) ||
                        ((isBayraklari & isb::hata) && !(aciklanan & yaziciHatalari));
  if (isHatasi || (yaziciBayraklari & yaziciHatalari & ~aciklanan)) liste.emplace_back("hata");
  return liste;
}

std::string_view yaziciDurumu(DWORD bayraklar, DWORD nitelikler, DWORD isSayisi) {
  if (yaziciHatali(bayraklar, nitelikler)) return "hata";
  if (bayraklar & yzb::duraklatildi) return "duraklatildi";
  if ((bayraklar & (yzb::basiyor | yzb::isleniyor | yzb::mesgul | yzb::gcEtkin)) || isSayisi > 0)
    return "mesgul";
  return "hazir";
}
