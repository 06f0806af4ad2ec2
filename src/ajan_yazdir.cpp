// The print endpoints ("/yazdir", "/test"): one request's print from its
// Idempotency-Key to the spooler job and the reply.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <utility>

#include "ajan_isleyiciler.h"
#include "ajan_ortak.h"
#include "imza.h"
#include "istek.h"
#include "log.h"
#include "metin.h"
#include "olcu_etiketi.h"
#include "yazici_windows.h"

// ---- Print endpoints ---------------------------------------------------------------

namespace {

/// Zero of either sign means the size was not given.
double olcuVeyaVarsayilan(double mm, double varsayilan) { return mm == 0 ? varsayilan : mm; }

/// The print line of the log, in the form docs/uyumluluk.md gives. The
/// outcome is escaped, never cut.
void yazdirmaLogu(const http::Istek& i, std::string_view yazici, std::size_t bayt,
                  std::string_view sonuc) {
  const std::string* kaynak = i.baslik("Origin");
  const std::string_view k = kaynak ? std::string_view(*kaynak) : std::string_view();
  // Room for the usual line: each part, its separators and the byte count.
  std::string satir = logSatirBasi(i.yol.size() + k.size() + yazici.size() + sonuc.size() + 48);
  logAlaniEkle(satir, i.yol);
  satir += ' ';
  logAlaniEkle(satir, k);
  satir += " -> ";
  logAlaniEkle(satir, yazici);
  satir += " (";
  ondalik::ekle(satir, bayt);
  satir += " bayt) hata=";
  logKacisiEkle(satir, sonuc);
  logSatirYaz(std::move(satir));
}

/// A key reserved in the table is ended on every way out of the request:
/// kept with the reply of a print that reached the spooler (sent, or left
/// there with its outcome unknown), else forgotten.
class AnahtarRezervi {
 public:
  AnahtarRezervi(TekrarTablosu& t, std::string anahtar)
      : tablo_(&t), anahtar_(std::move(anahtar)) {}
  AnahtarRezervi(const AnahtarRezervi&) = delete;
  AnahtarRezervi& operator=(const AnahtarRezervi&) = delete;
  ~AnahtarRezervi() {
    if (tablo_) tablo_->bitir(anahtar_, false, {}, {}, 0, TekrarTablosu::Saat::now());
  }
  void sakla(const http::Cevap& c, const std::string& yazici, std::size_t bayt) {
    tablo_->bitir(anahtar_, true, c.govde, yazici, bayt, TekrarTablosu::Saat::now(), c.durum);
    tablo_ = nullptr;
  }

 private:
  TekrarTablosu* tablo_;
  std::string anahtar_;
};

/// A print request as its body gives it, and the instant its "son_sure"
/// runs out when it gives one (counted from the request's arrival: the
/// time the user waits).
struct OkunanIstek {
  istek r;
  std::optional<IsDefteri::Saat::time_point> sonSure;
};

/// Decodes the body into `o` and checks its limits. False when it answered
/// the request with the refusal.
bool istegiOku(bool test, const YazdirmaKaydi& kayit, std::string_view govde, OkunanIstek& o,
               http::Cevap& c) {
  istek& r = o.r;
  std::string hata;
  // An empty body is an empty request: "/test" then prints the default size.
  if (!istekCoz(govde, &r, &hata) && !govde.empty()) {
    hataCevabi(c, 400, hata);
    return false;
  }
  // "/test" prints its own label: neither "zpl" nor "zpl64" is read there.
  if (const char* ret = test ? nullptr : zpl64Coz(&r)) {
    hataCevabi(c, 400, ret);
    return false;
  }
  if (test && (std::fabs(r.En) > olcuSiniriMm || std::fabs(r.Boy) > olcuSiniriMm)) {
    hataCevabi(c, 400, "olcu siniri asildi: en ve boy en fazla 1000 mm");
    return false;
  }
  if (std::isnan(r.SonSure)) return true;
  if (!(r.SonSure >= 1 && r.SonSure <= sonSureSiniriSn)) {
    hataCevabi(c, 400, "son_sure gecersiz: 1 ile 86400 saniye arasinda olmali");
    return false;
  }
  if (!kayit.zamanlayici) {
    hataCevabi(c, 500, "son_sure kullanilamiyor: zamanlayici yok");
    return false;
  }
  o.sonSure = IsDefteri::Saat::now() + std::chrono::duration_cast<IsDefteri::Saat::duration>(
                                           std::chrono::duration<double>(r.SonSure));
  return true;
}

/// The Idempotency-Key's turn, on the request's path, printer and body: a
/// new key is reserved in `rezerv`; a repeat gets the reply kept for it,
/// a key in use or used otherwise its refusal. False when it answered.
bool anahtarDenetle(const std::string& anahtar, YazdirmaKaydi& kayit, const http::Istek& i,
                    std::string_view yazici, std::string_view govde,
                    std::optional<AnahtarRezervi>& rezerv, http::Cevap& c) {
  constexpr std::string_view ayrac("\0", 1);
  const auto parmakizi = imza::sha256({i.yol, ayrac, yazici, ayrac, govde});
  if (!parmakizi) {
    hataCevabi(c, 500, "Idempotency-Key denetlenemedi: SHA-256 hesaplanamadi");
    return false;
  }
  TekrarTablosu::Sonuc onceki =
      kayit.anahtarlar.basla(anahtar, *parmakizi, TekrarTablosu::Saat::now());
  switch (onceki.karar) {
    case TekrarTablosu::Karar::tekrar:
      yazdirmaLogu(i, onceki.yazici, onceki.bayt, "tekrar");
      c.durum = onceki.durum;
      c.govde = std::move(onceki.cevap);
      return false;
    case TekrarTablosu::Karar::baskaIstek:
      hataCevabi(c, 422, "Idempotency-Key baska bir istekle kullanildi");
      return false;
    case TekrarTablosu::Karar::suruyor:
      hataCevabi(c, 409, "ayni Idempotency-Key ile istek suruyor");
      return false;
    case TekrarTablosu::Karar::yeni:
      rezerv.emplace(kayit.anahtarlar, anahtar);
      break;
  }
  return true;
}

/// The printer (the request's, else the default) and the label (the
/// request's program, or the size test's own) into `yazici` and `etiket`.
/// False when it answered.
bool yaziciVeEtiket(bool test, const spooler::Tablo& s, istek& r, std::string& yazici,
                    std::string& etiket, http::Cevap& c) {
  yazici = !r.Yazici.empty() ? r.Yazici : varsayilanYazici(s);
  if (yazici.empty()) {
    hataCevabi(c, 400, "Yazici bulunamadi");
    return false;
  }
  etiket = test ? olcuTestiZpl(olcuVeyaVarsayilan(r.En, 50), olcuVeyaVarsayilan(r.Boy, 40))
                : std::move(r.Zpl);
  if (yalnizcaBosluk(etiket)) {
    hataCevabi(c, 400, "zpl bos");
    return false;
  }
  return true;
}

/// Hands the label to the spooler and writes the print's log line.
GonderimSonucu gonder(const http::Istek& i, const std::string& yazici, const std::string& etiket,
                      const spooler::Tablo& s) {
  GonderimSonucu sonuc = hamGonder(yazici, etiket, s);
  yazdirmaLogu(i, yazici, etiket.size(),
               sonuc.hata ? std::string_view(*sonuc.hata) : std::string_view("<nil>"));
  return sonuc;
}

/// Takes a job the spooler has into the job book, and sets the timer that
/// cancels it when its "son_sure" runs out. The timer of the job whose
/// place it took in the book is no longer wanted.
void isiKaydet(const spooler::Tablo& s, YazdirmaKaydi& kayit, spooler::DWORD is,
               const std::string& yazici, std::optional<IsDefteri::Saat::time_point> sonSure) {
  std::optional<std::uint64_t> cikan;
  const std::uint64_t sira = kayit.isler.ekle(is, yazici, sonSure, &cikan);
  if (cikan) kayit.zamanlayici->iptal(*cikan);
  if (sonSure) {
    const spooler::Tablo* tablo = &s;
    YazdirmaKaydi* k = &kayit;
    kayit.zamanlayici->kur(sira, *sonSure, [tablo, k, sira] { sureDoldu(*tablo, *k, sira); });
  }
}

/// The reply of a print the spooler has: sent, or of unknown outcome.
void gonderimCevabi(http::Cevap& c, const GonderimSonucu& sonuc, const std::string& yazici,
                    std::size_t bayt) {
  if (sonuc.hata) {
    // The spooler has the job and its bytes but did not confirm it: the
    // label may still print. The page follows the job; a retry with the key
    // gets this reply, never a second job.
    jsonCevap(c, 500, [&](JsonYazici& j) {
      j.metin("hata", *sonuc.hata).sayi("is", static_cast<std::int64_t>(sonuc.is));
    });
    return;
  }
  jsonCevap(c, 200, [&](JsonYazici& j) {
    j.sayi("bayt", static_cast<std::int64_t>(bayt))
        .metin("hedef", sonuc.hedef)
        .sayi("is", static_cast<std::int64_t>(sonuc.is))
        .mantiksal("ok", true)
        .metin("yazici", yazici);
  });
}

/// The print once yazdirOnKontrol has let the request through, step by
/// step; each step that refuses has answered the request.
void yazdir(bool test, const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
            const http::Istek& i) {
  const std::string* anahtar = i.baslik("Idempotency-Key");
  if (anahtar && !tekrarAnahtariGecerli(*anahtar)) {
    hataCevabi(c, 400, "Idempotency-Key gecersiz");
    return;
  }
  const std::string_view govde = i.govdeOku(govdeSiniri);
  OkunanIstek o;
  if (!istegiOku(test, kayit, govde, o, c)) return;
  std::optional<AnahtarRezervi> rezerv;
  if (anahtar && !anahtarDenetle(*anahtar, kayit, i, o.r.Yazici, govde, rezerv, c)) return;
  std::string yazici;
  std::string etiket;
  if (!yaziciVeEtiket(test, s, o.r, yazici, etiket, c)) return;
  const GonderimSonucu sonuc = gonder(i, yazici, etiket, s);
  if (sonuc.hata && !sonuc.belirsiz) {
    hataCevabi(c, 500, *sonuc.hata);
    return;
  }
  isiKaydet(s, kayit, sonuc.is, yazici, o.sonSure);
  gonderimCevabi(c, sonuc, yazici, etiket.size());
  if (rezerv) rezerv->sakla(c, yazici, etiket.size());
}

}  // namespace

http::Rota yazdirRotasi(bool test, const spooler::Tablo& s, YazdirmaKaydi& kayit) {
  // The router has run the header check before the handler.
  const spooler::Tablo* tablo = &s;
  YazdirmaKaydi* k = &kayit;
  return http::Rota{
      yazdirOnKontrol, govdeSiniri,
      [test, tablo, k](http::Cevap& c, const http::Istek& i) { yazdir(test, *tablo, *k, c, i); }};
}
