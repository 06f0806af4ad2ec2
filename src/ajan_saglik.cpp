// The health report ("/saglik"): what the process and the spooler say now.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "ajan_isleyiciler.h"
#include "ajan_ortak.h"
#include "ayarlar.h"
#include "guncelle.h"
#include "log.h"
#include "metin.h"
#include "platform_bilgisi.h"
#include "yazici_windows.h"

// ---- Health report ---------------------------------------------------------------

std::string rfc3339(const platform::YerelZaman& z) {
  std::string s;
  s.reserve(25);
  tarihSaatEkle(s, z.tm, '-', 'T');
  if (z.utcFarkiSn == 0) {
    s += 'Z';
    return s;
  }
  // Offsets with seconds (old local mean times) are cut to whole minutes.
  const long dakika = z.utcFarkiSn / 60;
  s += dakika < 0 ? '-' : '+';
  ondalik::ekle(s, std::labs(dakika) / 60, 2);
  s += ':';
  ondalik::ekle(s, std::labs(dakika) % 60, 2);
  return s;
}

SaglikKaynaklari sistemSaglikKaynaklari(BaslamaZamani baslama) {
  return SaglikKaynaklari{
      baslama,
      [] { return std::chrono::steady_clock::now(); },
      [] {
        // The path the process was started from, read once, as Windows
        // gives it in any case: on Linux each reading is a readlink of
        // /proc/self/exe, a system call per report, and it would follow the
        // rename that an update makes of the running executable.
        static const std::optional<std::string> yol = platform::calisanExeYolu();
        return yol;
      },
      [](std::time_t t) { return platform::yerelZaman(t); },
      [] { return sonKontrol(); },
  };
}

http::Isleyici saglikIsleyici(const spooler::Tablo& s, SaglikKaynaklari k) {
  const spooler::Tablo* tablo = &s;
  return [tablo, k = std::move(k)](http::Cevap& c, const http::Istek& i) {
    basliklar(c, i);
    if (onUcus(c, i)) return;
    std::string exe = k.exeYolu().value_or("");
    std::string varsayilan = varsayilanYazici(*tablo);
    std::vector<std::string> liste = yazicilar(*tablo);
    std::string baslama = rfc3339(k.yerelZaman(k.baslama.duvar));
    const auto dakika =
        std::chrono::duration_cast<std::chrono::minutes>(k.simdi() - k.baslama.monoton);
    std::string son = k.sonKontrol();
    jsonCevap(c, 200, [&](JsonYazici& j) {
      j.metin("baslama", baslama)
          .sayi("calisma_dk", static_cast<std::int64_t>(dakika.count()))
          .metin("durum", "ok")
          .metin("exe", exe)
          .metin("son_guncelleme_kontrolu", son)
          .metin("surum", ayarlar::surum)
          .metin("varsayilan", varsayilan)
          .mantiksal("windows", platform::windowsYapisi())
          .liste("yazicilar", liste)
          .metin("yontem", platform::yazdirmaYontemi());
    });
  };
}

http::Rota saglikRotasi(const spooler::Tablo& s, SaglikKaynaklari k) {
  // The preflight needs no spooler: answered on the event loop, never
  // queued behind prints that a hung spooler holds.
  const auto onKontrol = [](http::Cevap& c, const http::Istek& i) {
    if (i.yontem != "OPTIONS") return false;
    basliklar(c, i);
    return onUcus(c, i);
  };
  return http::Rota{onKontrol, 0, saglikIsleyici(s, std::move(k))};
}
