#include "arayan.h"

namespace arayan {

Sonuc tablodanKarar(const Tablo& tablo, Uc istemci, Uc ajan, std::uint32_t kendi,
                    const KimlikBulucu& kimligi) {
  const TcpSatiri* satir = nullptr;
  for (const TcpSatiri& s : tablo.satirlar) {
    if (s.yerel == istemci && s.uzak == ajan) {
      satir = &s;
      break;
    }
  }
  if (!satir) return {Kim::belirsiz, "baglantinin satiri yok"};
  if (tablo.bilinmeyenSahip && satir->sahip == *tablo.bilinmeyenSahip) {
    // A client that has closed its end leaves a row without an owner; the
    // agent's own end is open, and a system that keeps owners names it.
    for (const TcpSatiri& s : tablo.satirlar) {
      if (s.yerel == ajan && s.uzak == istemci && s.sahip == *tablo.bilinmeyenSahip)
        return {Kim::belirsiz, "sistem baglantilarin sahiplerini bildirmiyor", true};
    }
    return {Kim::belirsiz, "baglantinin sahibi bilinmiyor"};
  }
  std::string hata;
  const std::optional<std::uint32_t> kimlik = kimligi(satir->sahip, &hata);
  std::string sahip;
  if (tablo.sahipAdi) sahip = std::string(tablo.sahipAdi) + " " + std::to_string(satir->sahip);
  if (!kimlik) return {Kim::belirsiz, sahip.empty() ? hata : sahip + ": " + hata};
  if (*kimlik == kendi) return {Kim::ayni, {}};
  std::string ayrinti = std::string(tablo.kimlikAdi) + " " + std::to_string(*kimlik);
  if (!sahip.empty()) ayrinti += ", " + sahip;
  return {Kim::baska, ayrinti};
}

}  // namespace arayan
