#include "ajan_isleyiciler.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "ayarlar.h"
#include "guncelle.h"
#include "imza.h"
#include "log.h"
#include "istek.h"
#include "json_yazici.h"
#include "olcu_etiketi.h"
#include "platform_bilgisi.h"
#include "metin.h"
#include "is_durumu.h"
#include "yazici_windows.h"

// ---- Reply conventions -------------------------------------------------------

bool izinliKaynak(std::string_view kaynak) {
  if (kaynak.empty()) return false;
  // Byte for byte: no case folding, no default port, no trailing slash.
  return kaynak == ayarlar::uretimKaynagi || kaynak == "http://localhost:3001" ||
         kaynak == "http://127.0.0.1:3001";
}

void basliklar(http::Cevap& c, const http::Istek& i) {
  const std::string* kaynak = i.baslik("Origin");
  if (kaynak && izinliKaynak(*kaynak)) c.baslikKoy("Access-Control-Allow-Origin", *kaynak);
  c.baslikKoy("Access-Control-Allow-Headers", "content-type, idempotency-key");
  c.baslikKoy("Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE");
  c.baslikKoy("Access-Control-Allow-Private-Network", "true");
  c.baslikKoy("Content-Type", "application/json; charset=utf-8");
}

void cevap(http::Cevap& c, unsigned durum, const JsonNesne& deger) {
  c.durum = durum;
  // Written over the connection's last body, into its memory.
  c.govde.clear();
  jsonYaz(deger, c.govde);
  c.govde += '\n';
}

namespace {

/// A CORS preflight is answered by the headers alone.
bool onUcus(http::Cevap& c, const http::Istek& i) {
  if (i.yontem != "OPTIONS") return false;
  c.durum = 204;
  c.govde.clear();
  return true;
}

/// A JSON reply whose members `uyeler` writes, in key order, over the
/// connection's last body and into its memory.
template <class Uyeler>
void jsonCevap(http::Cevap& c, unsigned durum, Uyeler&& uyeler) {
  c.durum = durum;
  c.govde.clear();
  JsonYazici j(c.govde);
  uyeler(j);
  j.bitir();
  c.govde += '\n';
}

void hataCevabi(http::Cevap& c, unsigned durum, std::string_view metin) {
  jsonCevap(c, durum, [&](JsonYazici& j) { j.metin("hata", metin); });
}

}  // namespace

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

// ---- Print endpoints ---------------------------------------------------------------

bool yalnizcaBosluk(std::string_view metin) {
  while (!metin.empty()) {
    const utf8::Karakter k = utf8::coz(metin);
    if (!k.gecerli || !utf8::beyazBosluk(k.kod)) return false;
    metin.remove_prefix(k.boy);
  }
  return true;
}

void logAlaniEkle(std::string& d, std::string_view metin) {
  if (metin.size() <= logAlaniSiniri) return logKacisiEkle(d, metin);
  // Cut before escaping, at the start of a UTF-8 sequence: at most three
  // continuation bytes are given back, so a text that is not UTF-8 is still
  // cut near the limit.
  std::size_t kesim = logAlaniSiniri;
  for (int geri = 0;
       geri < 3 && kesim > 0 && (static_cast<unsigned char>(metin[kesim]) & 0xC0) == 0x80; ++geri)
    --kesim;
  if ((static_cast<unsigned char>(metin[kesim]) & 0xC0) == 0x80) kesim = logAlaniSiniri;
  logKacisiEkle(d, metin.substr(0, kesim));
  d += "...(+";
  ondalik::ekle(d, metin.size() - kesim);
  d += " bayt)";
}

namespace {

/// The sender check. An origin outside the allowed set is refused. Without
/// an allowed origin, a request the browser marks as started by another
/// site's page is refused too, whatever its mode or destination: an image,
/// a script, a no-cors fetch, but also a hidden frame, a link or a form,
/// which carry no Origin on GET and would print a label at every load. An
/// address the user typed ("none") and tools that send no such header
/// still go on.
bool gondericiReddedilir(const http::Istek& i) {
  const std::string* kaynak = i.baslik("Origin");
  if (kaynak && izinliKaynak(*kaynak)) return false;
  if (kaynak && !kaynak->empty()) return true;
  const std::string* site = i.baslik("Sec-Fetch-Site");
  return site && (http::harfDuyarsizEsit(*site, "cross-site") ||
                  http::harfDuyarsizEsit(*site, "same-site"));
}

/// Zero of either sign means the size was not given.
double olcuVeyaVarsayilan(double mm, double varsayilan) { return mm == 0 ? varsayilan : mm; }

}  // namespace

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

bool yazdirOnKontrol(http::Cevap& c, const http::Istek& i) {
  basliklar(c, i);
  if (onUcus(c, i)) return true;
  if (gondericiReddedilir(i)) {
    hataCevabi(c, 403, "izin verilmeyen kaynak");
    return true;
  }
  return false;
}

namespace {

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

/// The print once yazdirOnKontrol has let the request through.
void yazdir(bool test, const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
            const http::Istek& i) {
  const std::string* anahtar = i.baslik("Idempotency-Key");
  if (anahtar && !tekrarAnahtariGecerli(*anahtar)) {
    hataCevabi(c, 400, "Idempotency-Key gecersiz");
    return;
  }
  const std::string_view govde = i.govdeOku(govdeSiniri);
  istek r;
  std::string hata;
  // An empty body is an empty request: "/test" then prints the default size.
  if (!istekCoz(govde, &r, &hata) && !govde.empty()) {
    hataCevabi(c, 400, hata);
    return;
  }
  // "/test" prints its own label: neither "zpl" nor "zpl64" is read there.
  if (const char* ret = test ? nullptr : zpl64Coz(&r)) {
    hataCevabi(c, 400, ret);
    return;
  }
  if (test && (std::fabs(r.En) > olcuSiniriMm || std::fabs(r.Boy) > olcuSiniriMm)) {
    hataCevabi(c, 400, "olcu siniri asildi: en ve boy en fazla 1000 mm");
    return;
  }
  // Counted from the request's arrival: the time the user waits.
  std::optional<IsDefteri::Saat::time_point> sonSure;
  if (!std::isnan(r.SonSure)) {
    if (!(r.SonSure >= 1 && r.SonSure <= sonSureSiniriSn)) {
      hataCevabi(c, 400, "son_sure gecersiz: 1 ile 86400 saniye arasinda olmali");
      return;
    }
    if (!kayit.zamanlayici) {
      hataCevabi(c, 500, "son_sure kullanilamiyor: zamanlayici yok");
      return;
    }
    sonSure = IsDefteri::Saat::now() + std::chrono::duration_cast<IsDefteri::Saat::duration>(
                                           std::chrono::duration<double>(r.SonSure));
  }

  std::optional<AnahtarRezervi> rezerv;
  if (anahtar) {
    constexpr std::string_view ayrac("\0", 1);
    const auto parmakizi = imza::sha256({i.yol, ayrac, r.Yazici, ayrac, govde});
    if (!parmakizi) {
      hataCevabi(c, 500, "Idempotency-Key denetlenemedi: SHA-256 hesaplanamadi");
      return;
    }
    TekrarTablosu::Sonuc onceki =
        kayit.anahtarlar.basla(*anahtar, *parmakizi, TekrarTablosu::Saat::now());
    switch (onceki.karar) {
      case TekrarTablosu::Karar::tekrar:
        yazdirmaLogu(i, onceki.yazici, onceki.bayt, "tekrar");
        c.durum = onceki.durum;
        c.govde = std::move(onceki.cevap);
        return;
      case TekrarTablosu::Karar::baskaIstek:
        hataCevabi(c, 422, "Idempotency-Key baska bir istekle kullanildi");
        return;
      case TekrarTablosu::Karar::suruyor:
        hataCevabi(c, 409, "ayni Idempotency-Key ile istek suruyor");
        return;
      case TekrarTablosu::Karar::yeni:
        rezerv.emplace(kayit.anahtarlar, *anahtar);
        break;
    }
  }

  std::string yazici = !r.Yazici.empty() ? r.Yazici : varsayilanYazici(s);
  if (yazici.empty()) {
    hataCevabi(c, 400, "Yazici bulunamadi");
    return;
  }

  const std::string etiket =
      test ? olcuTestiZpl(olcuVeyaVarsayilan(r.En, 50), olcuVeyaVarsayilan(r.Boy, 40))
           : std::move(r.Zpl);
  if (yalnizcaBosluk(etiket)) {
    hataCevabi(c, 400, "zpl bos");
    return;
  }

  GonderimSonucu sonuc = hamGonder(yazici, etiket, s);
  yazdirmaLogu(i, yazici, etiket.size(),
               sonuc.hata ? std::string_view(*sonuc.hata) : std::string_view("<nil>"));

  if (sonuc.hata && !sonuc.belirsiz) {
    hataCevabi(c, 500, *sonuc.hata);
    return;
  }
  std::optional<std::uint64_t> cikan;
  const std::uint64_t sira = kayit.isler.ekle(sonuc.is, yazici, sonSure, &cikan);
  if (cikan) kayit.zamanlayici->iptal(*cikan);
  if (sonSure) {
    const spooler::Tablo* tablo = &s;
    YazdirmaKaydi* k = &kayit;
    kayit.zamanlayici->kur(sira, *sonSure, [tablo, k, sira] { sureDoldu(*tablo, *k, sira); });
  }
  if (sonuc.hata) {
    // The spooler has the job and its bytes but did not confirm it: the
    // label may still print. The page follows the job; a retry with the key
    // gets this reply, never a second job.
    jsonCevap(c, 500, [&](JsonYazici& j) {
      j.metin("hata", *sonuc.hata).sayi("is", static_cast<std::int64_t>(sonuc.is));
    });
    if (rezerv) rezerv->sakla(c, yazici, etiket.size());
    return;
  }
  jsonCevap(c, 200, [&](JsonYazici& j) {
    j.sayi("bayt", static_cast<std::int64_t>(etiket.size()))
        .metin("hedef", sonuc.hedef)
        .sayi("is", static_cast<std::int64_t>(sonuc.is))
        .mantiksal("ok", true)
        .metin("yazici", yazici);
  });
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

// ---- Jobs and printers -----------------------------------------------------------

std::optional<spooler::DWORD> isNumarasi(std::string_view yol) {
  if (!yol.starts_with(islerOnEki)) return std::nullopt;
  std::string_view n = yol.substr(islerOnEki.size());
  if (n.empty() || n.size() > 10 || n[0] == '0') return std::nullopt;
  std::uint64_t deger = 0;
  for (char ch : n) {
    if (ch < '0' || ch > '9') return std::nullopt;
    deger = deger * 10 + static_cast<unsigned>(ch - '0');
  }
  if (deger > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<spooler::DWORD>(deger);
}

namespace {

/// Appends the member "yazicidan" to the JSON object that ends `govde`
/// (its keys all sort before it), before the line feed when there is one.
void yazicidanEkle(std::string& govde, const YaziciSozu& soz) {
  const bool satirSonu = !govde.empty() && govde.back() == '\n';
  if (satirSonu) govde.pop_back();
  govde.pop_back();  // '}'
  govde += ",\"yazicidan\":";
  govde += yazicidanJson(soz);
  govde += '}';
  if (satirSonu) govde += '\n';
}

/// What printer `ad` says, or why it was not asked.
YaziciSozu yaziciSozu(const std::string& ad, const spooler::Tablo& s, YaziciSorgulari& sorgular) {
  SorguHedefi h = sorguHedefi(ad, s);
  if (!h.adres) return sorulmadi(h.neden);
  return sorgular.sor(ad, *h.adres);
}

/// The state of a job as the spooler shows it now, taken into its record.
struct IsHali {
  IsDurumu durum = IsDurumu::iptal;
  IsGorunumu gorunum;
};

/// What the spooler says of `is` now; a job this agent cancelled is "iptal"
/// without asking. Nothing, with the failing call's text in `*hata`, when
/// the spooler does not answer.
std::optional<IsHali> isHali(const spooler::Tablo& s, YazdirmaKaydi& kayit,
                             const IsDefteri::Kayit& is, std::string* hata) {
  if (is.iptalEdildi) return IsHali{};
  auto gorunum = isiSor(is.yazici, is.no, s, hata);
  if (!gorunum) return std::nullopt;
  const IsDurumu durum = isDurumu(gorunum->isBayraklari, gorunum->yaziciBayraklari,
                                  gorunum->yaziciNitelikleri, is.sonDurum, s.bitenIsleriTutar);
  kayit.isler.durumYaz(is.no, durum);
  return IsHali{durum, *gorunum};
}

/// The reply of "/isler/<n>": the job's record in the state `h`, with what
/// its printer says when it was asked (`soz`).
void isKaydiCevabi(http::Cevap& c, const IsDefteri::Kayit& is, const IsHali& h,
                   const YaziciSozu* soz = nullptr) {
  std::string ad(durumAdi(h.durum));
  std::vector<std::string> neden;
  if (h.durum == IsDurumu::iptal) {
    // A cancelled job needs no reason but that its time ran out.
    if (is.sureDoldu) neden.emplace_back("sure-doldu");
  } else if (h.durum != IsDurumu::gonderildi) {
    neden = nedenler(h.gorunum.isBayraklari.value_or(0), h.gorunum.yaziciBayraklari,
                     h.gorunum.yaziciNitelikleri);
  }
  // Sent, but the printer holds it unprinted: the word is of this moment
  // and is not kept as the job's state, for the label comes out once the
  // printer is seen to.
  if (soz && h.durum == IsDurumu::gonderildi && basmiyor(*soz)) {
    ad = "hata";
    neden = soz->nedenler;
  }
  cevap(c, 200,
        JsonNesne{
            {"durum", std::move(ad)},
            {"is", static_cast<std::int64_t>(is.no)},
            {"nedenler", std::move(neden)},
            {"yazici", is.yazici},
        });
  if (soz) yazicidanEkle(c.govde, *soz);
}

/// Sent or cancelled: nothing is left to cancel.
bool bitmis(IsDurumu d) { return d == IsDurumu::gonderildi || d == IsDurumu::iptal; }

/// The log line of a cancel: path, origin, printer and outcome.
void iptalLogu(std::string_view yol, std::string_view kaynak, std::string_view yazici,
               std::string_view sonuc) {
  std::string satir = logSatirBasi(yol.size() + kaynak.size() + yazici.size() + sonuc.size() + 32);
  logAlaniEkle(satir, yol);
  satir += ' ';
  logAlaniEkle(satir, kaynak);
  satir += " -> ";
  logAlaniEkle(satir, yazici);
  satir += " iptal hata=";
  logKacisiEkle(satir, sonuc);
  logSatirYaz(std::move(satir));
}

void isiIptalCevabi(const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
                    const http::Istek& i, const IsDefteri::Kayit& is) {
  std::string hata;
  auto h = isHali(s, kayit, is, &hata);
  if (!h) return hataCevabi(c, 500, hata);
  if (!bitmis(h->durum)) {
    const std::string* kaynak = i.baslik("Origin");
    const std::string_view k = kaynak ? std::string_view(*kaynak) : std::string_view();
    if (auto red = isiIptalEt(is.yazici, is.no, s)) {
      iptalLogu(i.yol, k, is.yazici, *red);
      // It may have gone out, or been cancelled, while we asked.
      h = isHali(s, kayit, is, &hata);
      if (!h || !bitmis(h->durum)) return hataCevabi(c, 500, *red);
    } else {
      iptalLogu(i.yol, k, is.yazici, "<nil>");
      kayit.isler.iptalYaz(is.sira, false);
      if (is.sonSure && kayit.zamanlayici) kayit.zamanlayici->iptal(is.sira);
      h = IsHali{};
    }
  }
  if (h->durum == IsDurumu::gonderildi) return hataCevabi(c, 409, "is zaten gonderildi");
  isKaydiCevabi(c, kayit.isler.siraIle(is.sira).value_or(is), *h);
}

void isDurumuCevabi(const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
                    const http::Istek& i) {
  // Only the agent's own jobs: never another program's or user's.
  const auto no = isNumarasi(i.yol);
  const auto is = no ? kayit.isler.bul(*no) : std::nullopt;
  if (!is) {
    hataCevabi(c, 404, "is bulunamadi");
    return;
  }
  if (i.yontem == "DELETE") return isiIptalCevabi(s, kayit, c, i, *is);
  std::string hata;
  const auto h = isHali(s, kayit, *is, &hata);
  if (!h) {
    hataCevabi(c, 500, hata);
    return;
  }
  std::optional<YaziciSozu> soz;
  if (yaziciyaSorulsun(i.sorgu)) soz = yaziciSozu(is->yazici, s, kayit.sorgular);
  isKaydiCevabi(c, *is, *h, soz ? &*soz : nullptr);
}

/// A printer's entry of "/yazicilar"; `secilen`: it is the one a print
/// without a printer goes to.
JsonNesne yaziciGirdisi(const YaziciBilgisi& y, bool secilen) {
  return JsonNesne{
      {"ad", y.ad},
      {"durum", std::string(yaziciDurumu(y.bayraklar, y.nitelikler, y.isSayisi))},
      {"isler", static_cast<std::int64_t>(y.isSayisi)},
      {"nedenler", nedenler(0, y.bayraklar, y.nitelikler)},
      {"secilen", secilen},
  };
}

void yaziciCevabi(const spooler::Tablo& s, YaziciSorgulari& sorgular, http::Cevap& c,
                  const http::Istek& i) {
  const std::string_view ad = std::string_view(i.yol).substr(yazicilarOnEki.size());
  std::vector<YaziciBilgisi> liste = yaziciBilgileri(s);
  std::vector<std::string> adlar;
  adlar.reserve(liste.size());
  const YaziciBilgisi* bulunan = nullptr;
  for (auto& y : liste) {
    adlar.push_back(y.ad);
    if (!bulunan && y.ad == ad) bulunan = &y;
  }
  // Only a printer the spooler lists: a page never names an address.
  if (ad.empty() || !bulunan) {
    hataCevabi(c, 404, "yazici bulunamadi");
    return;
  }
  const bool secilen = yaziciSec(adlar, s) == ad;
  const YaziciSozu soz = yaziciSozu(bulunan->ad, s, sorgular);
  c.durum = 200;
  c.govde.clear();
  jsonYaz(yaziciGirdisi(*bulunan, secilen), c.govde);
  yazicidanEkle(c.govde, soz);
  c.govde += '\n';
}

void yazicilarCevabi(const spooler::Tablo& s, http::Cevap& c) {
  std::vector<YaziciBilgisi> liste = yaziciBilgileri(s);
  std::vector<std::string> adlar;
  adlar.reserve(liste.size());
  for (auto& y : liste) adlar.push_back(y.ad);
  const std::string secilen = yaziciSec(adlar, s);
  // Written by hand: the reply's objects inside a list are the one place
  // the agent writes anything but a flat object.
  std::string govde = "{\"yazicilar\":[";
  bool secildi = false;
  for (std::size_t n = 0; n < liste.size(); ++n) {
    const YaziciBilgisi& y = liste[n];
    // Of two printers with the chosen name, the first is the one marked.
    const bool bu = !secildi && y.ad == secilen;
    secildi = secildi || bu;
    if (n) govde += ',';
    govde += jsonYaz(yaziciGirdisi(y, bu));
  }
  govde += "]}\n";
  c.durum = 200;
  c.govde = std::move(govde);
}

}  // namespace

http::Rota isRotasi(const spooler::Tablo& s, YazdirmaKaydi& kayit) {
  const spooler::Tablo* tablo = &s;
  YazdirmaKaydi* k = &kayit;
  return http::Rota{yazdirOnKontrol, 0, [tablo, k](http::Cevap& c, const http::Istek& i) {
                      isDurumuCevabi(*tablo, *k, c, i);
                    }};
}

void sureDoldu(const spooler::Tablo& s, YazdirmaKaydi& kayit, std::uint64_t sira) {
  // Gone from the list meanwhile: its place went to a newer job.
  const auto is = kayit.isler.siraIle(sira);
  if (!is) return;
  std::string hata;
  const auto h = isHali(s, kayit, *is, &hata);
  std::string satir = "son sure doldu: is " + std::to_string(is->no) + " (" + logKacisi(is->yazici);
  if (h && (bitmis(h->durum) || h->durum == IsDurumu::bilinmiyor)) return;
  if (h) {
    auto red = isiIptalEt(is->yazici, is->no, s);
    if (!red) {
      kayit.isler.iptalYaz(sira, true);
      return logYaz(satir + ") iptal edildi");
    }
    hata = std::move(*red);
  }
  // Left as it is: the timer runs once, and the page still sees the job's state.
  logYaz(satir + ") iptal edilemedi: " + logKacisi(hata));
}

http::Rota yazicilarRotasi(const spooler::Tablo& s) {
  const spooler::Tablo* tablo = &s;
  return http::Rota{yazdirOnKontrol, 0,
                    [tablo](http::Cevap& c, const http::Istek&) { yazicilarCevabi(*tablo, c); }};
}

http::Rota yaziciRotasi(const spooler::Tablo& s, YaziciSorgulari& sorgular) {
  const spooler::Tablo* tablo = &s;
  YaziciSorgulari* q = &sorgular;
  return http::Rota{yazdirOnKontrol, 0, [tablo, q](http::Cevap& c, const http::Istek& i) {
                      yaziciCevabi(*tablo, *q, c, i);
                    }};
}

bool yaziciyaSorulsun(std::string_view sorgu) {
  while (!sorgu.empty()) {
    const std::size_t ve = sorgu.find('&');
    if (sorgu.substr(0, ve) == "yaziciya-sor=1") return true;
    if (ve == std::string_view::npos) break;
    sorgu.remove_prefix(ve + 1);
  }
  return false;
}

std::string yazicidanJson(const YaziciSozu& s) {
  JsonNesne n{
      {"durum", s.durum},
      {"nedenler", s.nedenler},
      {"soruldu", s.soruldu},
  };
  if (!s.nedenSorulmadi.empty()) n.koy("neden_sorulmadi", s.nedenSorulmadi);
  if (s.bekleyenEtiket) n.koy("bekleyen_etiket", *s.bekleyenEtiket);
  return jsonYaz(n);
}
