// Start-up and lifecycle of the agent: the routes, the single-copy rule and
// the process's exit codes.
#include "ajan.h"

#include <atomic>
#include <exception>
#include <memory>
#include <string_view>
#include <thread>

#include "ajan_isleyiciler.h"
#include "ayarlar.h"
#include "guncelle.h"
#include "log.h"
#include "platform.h"
#include "soket.h"
#include "tek_kopya.h"

const BaslamaZamani baslamaZamani{std::time(nullptr), std::chrono::steady_clock::now()};

namespace {

/// Exit codes of the process.
constexpr int cikisHata = 1;  // the port could not be had, serving failed, or a fault nobody caught
constexpr int cikisBaskaKopya = 9;  // another agent answers on the port
constexpr int cikisKapatildi = 0;  // the system (an installer, the session's end) asked it to close

/// An update's predecessor ends once its successor has answered "/saglik",
/// which it waits for up to halefSuresi, and only then lets the log go; a
/// copy that still owns the log well after that is not ending, and the log
/// stays its own (the side files wait for the next start or update attempt).
/// The successor serves meanwhile, so a generous wait costs nothing; one
/// shorter than the predecessor's left a loaded machine with ".eski" kept
/// and the log never taken over.
constexpr std::chrono::seconds sahiplikBeklemesi = 6 * halefSuresi;

/// What std::terminate does in the agent (an exception nobody caught, on any
/// thread): one log line, and the process ends at once with 1, releasing the
/// port, the log and the image. The runtime's own way, abort, would end it
/// with 3, the code that tells a supervisor an update succeeded, and on
/// Windows could first wait for a click on an error box.
[[noreturn]] void beklenmeyenSon() {
  std::string neden = "bilinmeyen";
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& h) {
      neden = h.what();
    } catch (...) {
    }
  }
  logYaz("beklenmeyen hata - ajan kapaniyor: " + logKacisi(neden));
  platform::surecBitir(cikisHata);
}

}  // namespace

bool hostReddet(http::Cevap& c, const http::Istek& i) {
  const std::string* host = i.baslik("Host");
  if (!host) return false;  // HTTP/1.0 tools send none
  std::string_view h = *host;
  std::string port(1, ':');
  port += std::to_string(ajanPortu);
  if (h.size() > port.size() && h.ends_with(port)) {
    std::string_view ad = h.substr(0, h.size() - port.size());
    if (ad == "127.0.0.1" || http::harfDuyarsizEsit(ad, "localhost")) return false;
  }
  basliklar(c, i);
  hataCevabi(c, 403, "izin verilmeyen Host basligi");
  return true;
}

namespace {

/// What the connection's note says of its caller.
enum ArayanNotu : int { bilinmiyor = 0, sunulur = 1, reddedilir = 2 };

struct ArayanDenetimi {
  ArayanBulucu bul;
  std::atomic<bool> belirsizYazildi{false};
};

bool baskaOturumuReddet(http::Cevap& c, const http::Istek& i, ArayanDenetimi& d) {
  // A preflight reveals no more than that an agent listens; the browser
  // sends the request itself only after it.
  if (i.yontem == "OPTIONS" || !i.baglanti) return false;
  const http::Baglanti& b = *i.baglanti;
  if (b.kontrolNotu == bilinmiyor) {
    const arayan::Sonuc s = d.bul({b.uzakAdres, b.uzakPort}, {b.yerelAdres, b.yerelPort});
    switch (s.kim) {
      case arayan::Kim::ayni:
        b.kontrolNotu = sunulur;
        break;
      case arayan::Kim::baska:
        b.kontrolNotu = reddedilir;
        logYaz("baska bir kullanicinin istegi reddedildi (" + s.ayrinti +
               "): " + logKacisi(i.yontem) + " " + logKacisi(i.yol));
        break;
      case arayan::Kim::belirsiz:
        b.kontrolNotu = sunulur;
        if (!d.belirsizYazildi.exchange(true))
          logYaz("arayan belirlenemedi, istekler sunuluyor: " + logKacisi(s.ayrinti));
        break;
    }
  }
  if (b.kontrolNotu != reddedilir) return false;
  basliklar(c, i);
  hataCevabi(c, 403, baskaOturumMetni);
  return true;
}

}  // namespace

http::Yonlendirici yonlendiriciKur(const spooler::Tablo& s, YazdirmaKaydi& kayit,
                                   ArayanBulucu bul) {
  http::Yonlendirici y;
  // Both checks run before routing: a caller of another session gets its
  // refusal on every path, the router's own 404 and redirects included.
  auto denetim = std::make_shared<ArayanDenetimi>();
  denetim->bul = std::move(bul);
  y.onKontrolKoy([denetim](http::Cevap& c, const http::Istek& i) {
    return hostReddet(c, i) || baskaOturumuReddet(c, i, *denetim);
  });
  y.ekle("/saglik", saglikRotasi(s, sistemSaglikKaynaklari(baslamaZamani)));
  y.ekle("/yazdir", yazdirRotasi(false, s, kayit));
  y.ekle("/test", yazdirRotasi(true, s, kayit));
  y.ekle("/yazicilar", yazicilarRotasi(s));
  y.agacEkle(std::string(islerOnEki), isRotasi(s, kayit));
  y.agacEkle(std::string(yazicilarOnEki), yaziciRotasi(s, kayit.sorgular));
  return y;
}

void ajanCalistir(const spooler::Tablo& s) {
  platform::surecHazirla();
  std::set_terminate(beklenmeyenSon);
  soket::tanimlayicilariYukselt();
  http::SunucuAyarlari ayarlar;
  ayarlar.gunluk = [](std::string_view satir) { logYaz(std::string(satir)); };
  // Both live until the process ends.
  auto* kayit = new YazdirmaKaydi;
  http::Sunucu* sunucu = new http::Sunucu(yonlendiriciKur(s, *kayit), ayarlar);
  kayit->zamanlayici = &sunucu->zamanlayici();
  logAc();
  eskiyiTemizle();

  std::string hata;
  if (!sunucu->bagla("127.0.0.1", ajanPortu, &hata)) {
    switch (digerKopyaCalisiyor(ajanPortu)) {
      case DigerKopya::calisiyor:
        logYaz("ajan zaten calisiyor - bu kopya kapaniyor");
        platform::surecBitir(cikisBaskaKopya);
      case DigerKopya::baskaOturumda:
        // The port's agent serves another session: this copy cannot have
        // the port either, and an agent does answer there.
        logYaz(std::string(baskaOturumMetni) + " - bu kopya kapaniyor");
        platform::surecBitir(cikisBaskaKopya);
      case DigerKopya::yok:
        break;
    }
    logYaz("port " + std::to_string(ajanPortu) + " acilamadi: " + hata);
    platform::surecBitir(cikisHata);
  }
  // An installer that replaces the program, or the session's end, closes
  // the agent as an update does: running prints get their reply, and the
  // log is released before the process ends. Set up before anything else
  // runs beside this thread (see platform.h), and only by the copy that
  // got the port.
  platform::kapanisIstegiDinle([sunucu] {
    logYaz("kapanma istegi - ajan kapaniyor");
    sunucu->kapat();
    logKapat();
    platform::surecBitir(cikisKapatildi);
  });
  logAfisYaz(std::string("Tavrinel Zebra ajani ") + ayarlar::surum +
             "  http://127.0.0.1:" + std::to_string(ajanPortu));
  // A copy that found the log owned and still got the port is an update's
  // successor whose predecessor is ending: it takes the log over once that
  // copy is gone, and only then removes the side files it skipped above. It
  // serves meanwhile: the predecessor waits for its answer on "/saglik"
  // before it ends, and puts the previous build back without one.
  if (logBaskaKopyada()) {
    std::thread([] {
      if (loguSahiplen(sahiplikBeklemesi)) eskiyiTemizle();
    }).detach();
  }

  // The update loop judges a successor by the probe that guards the port here.
  std::thread([sunucu] {
    const auto yokla = [](std::chrono::milliseconds sinir) {
      return digerKopyaCalisiyor(ajanPortu, sinir) == DigerKopya::calisiyor;
    };
    guncellemeDongusu([sunucu] { sunucu->kapat(); }, gercekDonguOrtami(yokla));
  }).detach();

  if (sunucu->calistir(&hata)) {
    // Closed for an update: the update task ends the process with its own
    // exit code once the successor is started; this flow must not end it.
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  logYaz("sunucu durdu: " + hata);
  platform::surecBitir(cikisHata);
}
