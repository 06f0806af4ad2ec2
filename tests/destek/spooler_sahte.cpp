#include "spooler_sahte.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <type_traits>

#include "kayit_paketi.h"
#include "metin.h"

using spooler::BOOL;
using spooler::DWORD;
using spooler::HANDLE;
using spooler::WCHAR;

struct SahteSpooler::Durum {
  struct Tutamac {
    int no = 0;
    std::string yazici;
    std::optional<std::size_t> is;  // index into isler while a document is open
  };

  mutable std::mutex kilit;
  std::vector<std::optional<std::u16string>> yazicilar;
  std::optional<std::u16string> varsayilan;
  std::map<std::string, std::deque<Senaryo>, std::less<>> senaryolar;
  std::map<DWORD, std::string> mesajlar;
  std::map<std::string, std::function<void()>, std::less<>> kancalar;
  bool cagriKaydi = true;
  std::vector<Cagri> cagrilar;
  std::vector<Is> isler;
  std::map<HANDLE, Tutamac> tutamaclar;
  int sonTutamacNo = 0;
  DWORD sonIsNo = 0;
  std::map<DWORD, std::optional<DWORD>> isDurumlari;
  struct YaziciDurumu {
    DWORD bayraklar = 0, nitelikler = 0, isSayisi = 0;
    DWORD surucuNitelikleri = 0;
    DWORD surucuKaydiBoyutu = 0;  // beyond the record: its texts
    std::u16string port, surucu;  // pPortName, pDriverName (none when empty)
  };
  // Ports whose ",XcvPort" handle opens, with what "GetConfigInfo" gives
  // (nothing: the monitor answers "not supported").
  std::map<std::u16string, std::optional<spooler::PortVerisi1>> portlar;
  std::map<std::string, YaziciDurumu, std::less<>> yaziciDurumlari;
  bool bitenIsleriTutar = false;
};

namespace {

std::mutex guncelKilit;
SahteSpooler::Durum* guncel = nullptr;
thread_local DWORD sonHata = 0;

// The fake's own text conversions, kept apart from the code under test so a
// fault there cannot hide itself in the fake's records.
std::u16string utf16(std::string_view s) {
  std::u16string u;
  for (std::size_t i = 0; i < s.size();) {
    unsigned char b = s[i];
    char32_t c;
    int n;
    if (b < 0x80) {
      c = b, n = 1;
    } else if (b >= 0xF0) {
      c = b & 0x07, n = 4;
    } else if (b >= 0xE0) {
      c = b & 0x0F, n = 3;
    } else {
      c = b & 0x1F, n = 2;
    }
    for (int k = 1; k < n && i + k < s.size(); ++k) c = (c << 6) | (s[i + k] & 0x3F);
    i += n;
    if (c >= 0x10000) {
      u += char16_t(0xD800 + ((c - 0x10000) >> 10));
      u += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      u += char16_t(c);
    }
  }
  return u;
}

std::string okunur(std::u16string_view u) {
  std::string s;
  for (std::size_t i = 0; i < u.size(); ++i) {
    char16_t c = u[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < u.size() && u[i + 1] >= 0xDC00 && u[i + 1] < 0xE000) {
      utf8::ekle(s, 0x10000 + ((char32_t(c) - 0xD800) << 10) + (u[i + 1] - 0xDC00));
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      static const char hex[] = "0123456789ABCDEF";
      s += "\\u";
      for (int k = 12; k >= 0; k -= 4) s += hex[(c >> k) & 0xF];
    } else {
      utf8::ekle(s, c);
    }
  }
  return s;
}

std::optional<std::string> metin(const WCHAR* p) {
  if (!p) return std::nullopt;
  return okunur(std::u16string_view(p));
}

std::string tirnakli(const WCHAR* p) {
  auto m = metin(p);
  return m ? "\"" + *m + "\"" : "null";
}

std::string tutamacAdi(const SahteSpooler::Durum& d, HANDLE h) {
  auto it = d.tutamaclar.find(h);
  return it == d.tutamaclar.end() ? "h?" : "h" + std::to_string(it->second.no);
}

// One entry point's call: runs the hook, takes the lock, and pops the
// scripted outcome. The call's body then decides and records.
class Islem {
 public:
  explicit Islem(const char* ad) : ad_(ad) {
    std::function<void()> kanca;
    {
      std::lock_guard k(guncelKilit);
      d_ = guncel;
      if (!d_) return;
      std::lock_guard dk(d_->kilit);
      if (auto it = d_->kancalar.find(ad); it != d_->kancalar.end()) kanca = it->second;
    }
    if (kanca) kanca();
    std::lock_guard k(guncelKilit);
    d_ = guncel;
    if (!d_) return;
    kilit_ = std::unique_lock(d_->kilit);
    if (auto it = d_->senaryolar.find(ad); it != d_->senaryolar.end() && !it->second.empty()) {
      senaryo_ = it->second.front();
      it->second.pop_front();
    }
  }

  /// No fake alive: the spooler is not running.
  bool yok() const { return d_ == nullptr; }
  SahteSpooler::Durum& d() { return *d_; }
  const SahteSpooler::Senaryo& senaryo() const { return senaryo_; }

  /// Whether this call is recorded; when not, its arguments need no text.
  bool kaydet() const { return d_ && d_->cagriKaydi; }
  /// The call's arguments as its record gives them.
  void argumanlar(std::string a) { argumanlar_ = std::move(a); }

  BOOL basarili() {
    if (kaydet()) d_->cagrilar.push_back({ad_, std::move(argumanlar_), true, 0});
    return 1;
  }
  BOOL basarisiz(DWORD kod) {
    if (kaydet()) d_->cagrilar.push_back({ad_, std::move(argumanlar_), false, kod});
    sonHata = kod;
    return 0;
  }
  /// The scripted failure, if there is one.
  bool zorlaBasarisiz() {
    if (!senaryo_.hata) return false;
    basarisiz(*senaryo_.hata);
    return true;
  }

 private:
  const char* ad_;
  SahteSpooler::Durum* d_ = nullptr;
  std::unique_lock<std::mutex> kilit_;
  SahteSpooler::Senaryo senaryo_;
  std::string argumanlar_;
};

/// What every entry point does first: with no fake alive it fails with
/// "no server" and leaves no record; the arguments are written as text
/// (`metin(d)`, only when calls are recorded); a scripted failure ends the
/// call. Then `govde(c)` decides, records and gives the result.
template <class Metin, class Govde>
auto cagri(const char* ad, Metin metin, Govde govde) -> std::invoke_result_t<Govde, Islem&> {
  Islem c(ad);
  if (c.yok()) return sonHata = spooler::hata::sunucuYok, 0;
  if (c.kaydet()) c.argumanlar(metin(c.d()));
  if (c.zorlaBasarisiz()) return 0;
  return govde(c);
}

using Tutamac = SahteSpooler::Durum::Tutamac;

/// The same for an entry point on handle `h`: a handle the fake never gave
/// fails with "invalid handle" before `govde(c, tutamac)`.
template <class Metin, class Govde>
auto tutamacla(const char* ad, HANDLE h, Metin metin, Govde govde)
    -> std::invoke_result_t<Govde, Islem&, Tutamac&> {
  using Sonuc = std::invoke_result_t<Govde, Islem&, Tutamac&>;
  return cagri(ad, metin, [&](Islem& c) -> Sonuc {
    auto t = c.d().tutamaclar.find(h);
    if (t == c.d().tutamaclar.end()) return c.basarisiz(spooler::hata::gecersizTutucu);
    return govde(c, t->second);
  });
}

SahteSpooler::Durum::YaziciDurumu yaziciDurumu(const SahteSpooler::Durum& d, std::string_view ad) {
  auto it = d.yaziciDurumlari.find(ad);
  return it == d.yaziciDurumlari.end() ? SahteSpooler::Durum::YaziciDurumu{} : it->second;
}

const char* tamponMu(const void* p) { return p ? "tampon" : "null"; }

BOOL sahteEnumPrintersW(DWORD bayraklar, WCHAR* ad, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                        DWORD* gereken, DWORD* donen) {
  auto argumanlar = [&](auto&) {
    return std::to_string(bayraklar) + ", " + tirnakli(ad) + ", " + std::to_string(seviye) + ", " +
           tamponMu(tampon) + ", " + std::to_string(boyut);
  };
  return cagri("EnumPrintersW", argumanlar, [&](Islem& c) {
    if (!gereken || !donen) return c.basarisiz(spooler::hata::gecersizParametre);
    if (seviye != 4 && seviye != 2) return c.basarisiz(spooler::hata::gecersizDuzey);

    auto& d = c.d();
    auto& kayitlar = d.yazicilar;
    KayitPaketi paket(seviye == 2 ? sizeof(spooler::YaziciKaydi2) : sizeof(spooler::YaziciKaydi4));
    for (auto& k : kayitlar) paket.oduncEkle({k ? &*k : nullptr});
    *gereken = DWORD(paket.boyut());
    *donen = 0;
    if (paket.boyut() == 0) return c.basarili();
    if (!paket.sigar(tampon, boyut)) return c.basarisiz(spooler::hata::tamponYetersiz);
    if (seviye == 2)
      paket.yaz(tampon, [&](std::size_t i, const KayitPaketi::Yerler& yer) {
        spooler::YaziciKaydi2 kayit{};
        kayit.pPrinterName = yer[0];
        if (auto& k = kayitlar[i]) {
          auto y = yaziciDurumu(d, okunur(*k));
          kayit.Status = y.bayraklar, kayit.Attributes = y.nitelikler, kayit.cJobs = y.isSayisi;
        }
        return kayit;
      });
    else
      paket.yaz(tampon, [](std::size_t, const KayitPaketi::Yerler& yer) {
        return spooler::YaziciKaydi4{yer[0], nullptr, 0x40};  // local
      });
    *donen = DWORD(kayitlar.size());
    return c.basarili();
  });
}

BOOL sahteGetDefaultPrinterW(WCHAR* tampon, DWORD* boyut) {
  auto argumanlar = [&](auto&) {
    return std::string(tamponMu(tampon)) + ", " + (boyut ? std::to_string(*boyut) : "null");
  };
  return cagri("GetDefaultPrinterW", argumanlar, [&](Islem& c) {
    if (!boyut) return c.basarisiz(spooler::hata::gecersizParametre);
    auto& v = c.d().varsayilan;
    if (!v) return c.basarisiz(spooler::hata::dosyaBulunamadi);
    DWORD gerekli = DWORD(v->size() + 1);
    if (!tampon || *boyut < gerekli) {
      *boyut = gerekli;
      return c.basarisiz(spooler::hata::tamponYetersiz);
    }
    std::memcpy(tampon, v->c_str(), gerekli * sizeof(WCHAR));
    *boyut = gerekli;
    return c.basarili();
  });
}

BOOL sahteOpenPrinterW(WCHAR* ad, HANDLE* tutamac, void* varsayilanlar) {
  auto argumanlar = [&](auto&) {
    return tirnakli(ad) + ", " + (varsayilanlar ? "pDefault" : "null");
  };
  return cagri("OpenPrinterW", argumanlar, [&](Islem& c) {
    if (!tutamac) return c.basarisiz(spooler::hata::gecersizParametre);
    auto& d = c.d();
    bool var = false;
    if (ad)
      for (auto& k : d.yazicilar) var = var || (k && *k == ad);
    if (ad && std::u16string_view(ad).starts_with(spooler::xcvPortOnEki))
      var = d.portlar.count(std::u16string(ad + spooler::xcvPortOnEki.size())) > 0;
    if (!var) return c.basarisiz(spooler::hata::gecersizYaziciAdi);
    int no = ++d.sonTutamacNo;
    // Distinct, never-dereferenced values that no real handle would have.
    HANDLE h = reinterpret_cast<HANDLE>(std::uintptr_t(0x5A4E0000) + std::uintptr_t(no) * 16);
    d.tutamaclar[h] = {no, *metin(ad), std::nullopt};
    *tutamac = h;
    return c.basarili();
  });
}

DWORD sahteStartDocPrinterW(HANDLE h, DWORD seviye, std::uint8_t* bilgi) {
  auto* di = reinterpret_cast<spooler::BelgeKaydi1*>(bilgi);
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    std::string a = tutamacAdi(d, h) + ", " + std::to_string(seviye) + ", ";
    if (seviye == 1 && di)
      a += "{" + tirnakli(di->pDocName) + ", " + tirnakli(di->pOutputFile) + ", " +
           tirnakli(di->pDatatype) + "}";
    else
      a += bilgi ? "kayit" : "null";
    return a;
  };
  return tutamacla("StartDocPrinterW", h, argumanlar, [&](Islem& c, Tutamac& t) -> DWORD {
    if (seviye != 1) return c.basarisiz(spooler::hata::gecersizDuzey);
    if (!di) return c.basarisiz(spooler::hata::gecersizParametre);
    if (t.is) return c.basarisiz(spooler::hata::gecersizParametre);
    auto& d = c.d();
    auto tur = metin(di->pDatatype);
    const bool xps = yaziciDurumu(d, t.yazici).surucuNitelikleri & spooler::xpsSurucusu;
    if (tur && *tur != "RAW" && !(xps && *tur == "XPS_PASS"))
      return c.basarisiz(spooler::hata::gecersizVeriTuru);
    d.isler.push_back(
        {++d.sonIsNo, t.yazici, metin(di->pDocName), metin(di->pOutputFile), tur, {}, 0, false});
    t.is = d.isler.size() - 1;
    c.basarili();
    return d.sonIsNo;
  });
}

BOOL sayfaVeyaKapat(const char* ad, HANDLE h) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) { return tutamacAdi(d, h); };
  return tutamacla(ad, h, argumanlar, [&](Islem& c, Tutamac& t) {
    std::string_view n = ad;
    if (n == "ClosePrinter") {
      c.d().tutamaclar.erase(h);
    } else if (!t.is) {
      return c.basarisiz(spooler::hata::belgeBaslamadi);
    } else if (n == "EndDocPrinter") {
      c.d().isler[*t.is].bitti = true;
      t.is.reset();
    }
    return c.basarili();
  });
}

BOOL sahteStartPagePrinter(HANDLE h) { return sayfaVeyaKapat("StartPagePrinter", h); }
BOOL sahteEndPagePrinter(HANDLE h) { return sayfaVeyaKapat("EndPagePrinter", h); }
BOOL sahteEndDocPrinter(HANDLE h) { return sayfaVeyaKapat("EndDocPrinter", h); }
BOOL sahteClosePrinter(HANDLE h) { return sayfaVeyaKapat("ClosePrinter", h); }

BOOL sahteWritePrinter(HANDLE h, void* bayt, DWORD sayi, DWORD* yazilan) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + std::to_string(sayi);
  };
  return tutamacla("WritePrinter", h, argumanlar, [&](Islem& c, Tutamac& t) {
    if (!t.is) return c.basarisiz(spooler::hata::belgeBaslamadi);
    if (!yazilan || (!bayt && sayi)) return c.basarisiz(spooler::hata::gecersizParametre);
    auto& is = c.d().isler[*t.is];
    // A short write keeps only the bytes it reports: the rest never reached the spooler.
    *yazilan = std::min(c.senaryo().yazilan.value_or(sayi), sayi);
    is.bayt.append(static_cast<const char*>(bayt), *yazilan);
    ++is.yazmaSayisi;
    return c.basarili();
  });
}

BOOL sahteGetPrinterDriverW(HANDLE h, WCHAR* ortam, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                            DWORD* gereken) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + tirnakli(ortam) + ", " + std::to_string(seviye) + ", " +
           tamponMu(tampon) + ", " + std::to_string(boyut);
  };
  return tutamacla("GetPrinterDriverW", h, argumanlar, [&](Islem& c, Tutamac& t) {
    if (seviye != 8) return c.basarisiz(spooler::hata::gecersizDuzey);
    if (!gereken) return c.basarisiz(spooler::hata::gecersizParametre);
    const auto& y = yaziciDurumu(c.d(), t.yazici);
    *gereken = std::max<DWORD>(sizeof(spooler::SurucuKaydi8), y.surucuKaydiBoyutu);
    if (!tampon || boyut < *gereken) return c.basarisiz(spooler::hata::tamponYetersiz);
    spooler::SurucuKaydi8 kayit{};
    kayit.dwPrinterDriverAttributes = y.surucuNitelikleri;
    std::memcpy(tampon, &kayit, sizeof kayit);
    return c.basarili();
  });
}

/// The newest document of number `no` on printer `yazici`, if any.
SahteSpooler::Is* isBul(SahteSpooler::Durum& d, DWORD no, std::string_view yazici) {
  SahteSpooler::Is* is = nullptr;
  for (auto& i : d.isler)
    if (i.no == no && i.yazici == yazici) is = &i;
  return is;
}

/// The status of job `no` while it is in the queue; nothing once it has left.
std::optional<DWORD> kuyruktakiIs(const SahteSpooler::Durum& d, DWORD no,
                                  const SahteSpooler::Is* is) {
  if (auto it = d.isDurumlari.find(no); it != d.isDurumlari.end()) return it->second;
  // A finished job has left, as on Windows.
  if (is && !is->bitti && !is->silindi) return spooler::is::biriktiriliyor;
  return std::nullopt;
}

BOOL sahteGetJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                  DWORD* gereken) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + std::to_string(no) + ", " + std::to_string(seviye) + ", " +
           tamponMu(tampon) + ", " + std::to_string(boyut);
  };
  return tutamacla("GetJobW", h, argumanlar, [&](Islem& c, Tutamac& t) {
    if (seviye != 1) return c.basarisiz(spooler::hata::gecersizDuzey);
    if (!gereken) return c.basarisiz(spooler::hata::gecersizParametre);
    const SahteSpooler::Is* is = isBul(c.d(), no, t.yazici);
    const std::optional<DWORD> durum = kuyruktakiIs(c.d(), no, is);
    if (!durum) return c.basarisiz(spooler::hata::gecersizParametre);

    KayitPaketi paket(sizeof(spooler::IsKaydi1));
    paket.ekle({utf16(t.yazici), utf16(is && is->belge ? *is->belge : "")});
    *gereken = DWORD(paket.boyut());
    if (!paket.sigar(tampon, boyut)) return c.basarisiz(spooler::hata::tamponYetersiz);
    paket.yaz(tampon, [&](std::size_t, const KayitPaketi::Yerler& yer) {
      spooler::IsKaydi1 kayit{};
      kayit.JobId = no;
      kayit.pPrinterName = yer[0];
      kayit.pDocument = yer[1];
      kayit.Status = *durum;
      return kayit;
    });
    return c.basarili();
  });
}

BOOL sahteSetJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* kayit, DWORD komut) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + std::to_string(no) + ", " + std::to_string(seviye) + ", " +
           (kayit ? "kayit" : "null") + ", " + std::to_string(komut);
  };
  return tutamacla("SetJobW", h, argumanlar, [&](Islem& c, Tutamac& t) {
    if (seviye != 0 || kayit) return c.basarisiz(spooler::hata::gecersizDuzey);
    if (komut != spooler::isSil) return c.basarisiz(spooler::hata::gecersizParametre);
    SahteSpooler::Is* is = isBul(c.d(), no, t.yazici);
    if (!kuyruktakiIs(c.d(), no, is)) return c.basarisiz(spooler::hata::gecersizParametre);
    c.d().isDurumlari[no] = std::nullopt;
    if (is) is->silindi = true;
    return c.basarili();
  });
}

BOOL sahteGetPrinterW(HANDLE h, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + std::to_string(seviye) + ", " + tamponMu(tampon) + ", " +
           std::to_string(boyut);
  };
  return tutamacla("GetPrinterW", h, argumanlar, [&](Islem& c, Tutamac& t) {
    if (seviye != 2) return c.basarisiz(spooler::hata::gecersizDuzey);
    if (!gereken) return c.basarisiz(spooler::hata::gecersizParametre);
    auto y = yaziciDurumu(c.d(), t.yazici);
    // An empty port or driver name is none.
    auto yoksaBos = [](const std::u16string& m) -> std::optional<std::u16string> {
      if (m.empty()) return std::nullopt;
      return m;
    };
    KayitPaketi paket(sizeof(spooler::YaziciKaydi2));
    paket.ekle({utf16(t.yazici), yoksaBos(y.port), yoksaBos(y.surucu)});
    *gereken = DWORD(paket.boyut());
    if (!paket.sigar(tampon, boyut)) return c.basarisiz(spooler::hata::tamponYetersiz);
    paket.yaz(tampon, [&](std::size_t, const KayitPaketi::Yerler& yer) {
      spooler::YaziciKaydi2 kayit{};
      kayit.pPrinterName = yer[0];
      kayit.pPortName = yer[1];
      kayit.pDriverName = yer[2];
      kayit.Status = y.bayraklar, kayit.Attributes = y.nitelikler, kayit.cJobs = y.isSayisi;
      return kayit;
    });
    return c.basarili();
  });
}

BOOL sahteXcvDataW(HANDLE h, const WCHAR* ad, std::uint8_t* girdi, DWORD girdiBoyu,
                   std::uint8_t* cikti, DWORD ciktiBoyu, DWORD* gereken, DWORD* durum) {
  auto argumanlar = [&](const SahteSpooler::Durum& d) {
    return tutamacAdi(d, h) + ", " + tirnakli(ad) + ", " + std::to_string(girdiBoyu) + ", " +
           std::to_string(ciktiBoyu);
  };
  return tutamacla("XcvDataW", h, argumanlar, [&](Islem& c, Tutamac& t) {
    const std::u16string adi = utf16(t.yazici);
    if (!adi.starts_with(spooler::xcvPortOnEki)) return c.basarisiz(spooler::hata::gecersizTutucu);
    if (!ad || !gereken || !durum) return c.basarisiz(spooler::hata::gecersizParametre);
    const auto& veri = c.d().portlar[adi.substr(spooler::xcvPortOnEki.size())];
    *gereken = sizeof(spooler::PortVerisi1);
    spooler::AyarBilgisi1 bilgi{};
    if (girdi && girdiBoyu >= sizeof bilgi) std::memcpy(&bilgi, girdi, sizeof bilgi);
    // The input names the port it asks for, as the print protocol has it.
    std::u16string_view istenen(bilgi.sztPortName, std::size(bilgi.sztPortName));
    istenen = istenen.substr(0, istenen.find(u'\0'));
    if (std::u16string_view(ad) != u"GetConfigInfo" || !veri || bilgi.dwVersion != 1)
      *durum = spooler::hata::desteklenmiyor;
    else if (istenen != std::u16string_view(adi).substr(spooler::xcvPortOnEki.size()))
      *durum = spooler::hata::gecersizParametre;
    else if (!cikti || ciktiBoyu < sizeof(spooler::PortVerisi1))
      *durum = spooler::hata::tamponYetersiz;
    else
      std::memcpy(cikti, &*veri, sizeof *veri), *durum = spooler::hata::yok;
    return c.basarili();
  });
}

DWORD sahtesonHata() { return sonHata; }

std::string sahtehataMetni(DWORD kod) {
  std::lock_guard k(guncelKilit);
  if (guncel) {
    std::lock_guard dk(guncel->kilit);
    if (auto it = guncel->mesajlar.find(kod); it != guncel->mesajlar.end()) return it->second;
  }
  if (kod == 0) return metin::nedenYok;
  return metin::metniYokHata(kod);
}

spooler::Tablo sahteTablosu(bool bitenIsleriTutar) {
  return {
      sahteEnumPrintersW,    sahteGetDefaultPrinterW, sahteOpenPrinterW,   sahteStartDocPrinterW,
      sahteStartPagePrinter, sahteWritePrinter,       sahteEndPagePrinter, sahteEndDocPrinter,
      sahteClosePrinter,     sahteGetPrinterDriverW,  sahteGetJobW,        sahteSetJobW,
      sahteGetPrinterW,      sahteXcvDataW,           sahtesonHata,        sahtehataMetni,
      bitenIsleriTutar,
  };
}

// One table for each answer to whether finished jobs stay.
const spooler::Tablo windowsGibi = sahteTablosu(false);
const spooler::Tablo cupsGibi = sahteTablosu(true);

}  // namespace

SahteSpooler::SahteSpooler() : durum_(new Durum) {
  std::lock_guard k(guncelKilit);
  if (guncel) std::abort();  // the table can reach only one fake
  guncel = durum_;
}

void SahteSpooler::cagrilariKaydet(bool kaydet) {
  std::lock_guard k(durum_->kilit);
  durum_->cagriKaydi = kaydet;
}

SahteSpooler::~SahteSpooler() {
  {
    std::lock_guard k(guncelKilit);
    guncel = nullptr;
  }
  delete durum_;
}

const spooler::Tablo& SahteSpooler::tablo() const {
  std::lock_guard k(durum_->kilit);
  return durum_->bitenIsleriTutar ? cupsGibi : windowsGibi;
}

void SahteSpooler::isDurumuAyarla(spooler::DWORD no, std::optional<spooler::DWORD> bayraklar) {
  std::lock_guard k(durum_->kilit);
  durum_->isDurumlari[no] = bayraklar;
}

void SahteSpooler::yaziciDurumuAyarla(std::string_view ad, spooler::DWORD bayraklar,
                                      spooler::DWORD nitelikler, spooler::DWORD isSayisi) {
  std::lock_guard k(durum_->kilit);
  auto& y = durum_->yaziciDurumlari[std::string(ad)];
  y.bayraklar = bayraklar, y.nitelikler = nitelikler, y.isSayisi = isSayisi;
}

void SahteSpooler::surucuAyarla(std::string_view ad, spooler::DWORD nitelikler,
                                spooler::DWORD kayitBoyutu) {
  std::lock_guard k(durum_->kilit);
  auto& y = durum_->yaziciDurumlari[std::string(ad)];
  y.surucuNitelikleri = nitelikler;
  y.surucuKaydiBoyutu = kayitBoyutu;
}

void SahteSpooler::portAyarla(std::string_view ad, std::string_view port, std::string_view surucu) {
  std::lock_guard k(durum_->kilit);
  auto& y = durum_->yaziciDurumlari[std::string(ad)];
  y.port = utf16(port);
  y.surucu = utf16(surucu);
}

void SahteSpooler::portVerisiAyarla(std::string_view port,
                                    std::optional<spooler::PortVerisi1> veri) {
  std::lock_guard k(durum_->kilit);
  durum_->portlar[utf16(port)] = veri;
}

void SahteSpooler::bitenIsleriTutar(bool tutar) {
  std::lock_guard k(durum_->kilit);
  durum_->bitenIsleriTutar = tutar;
}

void SahteSpooler::yazicilariAyarla(const std::vector<std::string>& adlar) {
  std::vector<std::optional<std::u16string>> k;
  for (auto& a : adlar) k.emplace_back(utf16(a));
  yaziciKayitlariniAyarla(std::move(k));
}

void SahteSpooler::yaziciKayitlariniAyarla(std::vector<std::optional<std::u16string>> kayitlar) {
  std::lock_guard k(durum_->kilit);
  durum_->yazicilar = std::move(kayitlar);
}

void SahteSpooler::varsayilaniAyarla(std::string_view utf8) { varsayilaniAyarla(utf16(utf8)); }

void SahteSpooler::varsayilaniAyarla(std::optional<std::u16string> ad) {
  std::lock_guard k(durum_->kilit);
  durum_->varsayilan = std::move(ad);
}

void SahteSpooler::senaryoEkle(std::string_view cagri, Senaryo senaryo) {
  std::lock_guard k(durum_->kilit);
  auto it = durum_->senaryolar.find(cagri);
  if (it == durum_->senaryolar.end())
    it = durum_->senaryolar.emplace(std::string(cagri), std::deque<Senaryo>{}).first;
  it->second.push_back(senaryo);
}

void SahteSpooler::basarisizOlsun(std::string_view cagri, spooler::DWORD kod) {
  senaryoEkle(cagri, Senaryo{kod, std::nullopt});
}

void SahteSpooler::mesajAyarla(spooler::DWORD kod, std::string metin) {
  std::lock_guard k(durum_->kilit);
  durum_->mesajlar[kod] = std::move(metin);
}

void SahteSpooler::kancaKur(std::string_view cagri, std::function<void()> kanca) {
  std::lock_guard k(durum_->kilit);
  if (kanca)
    durum_->kancalar.insert_or_assign(std::string(cagri), std::move(kanca));
  else if (auto it = durum_->kancalar.find(cagri); it != durum_->kancalar.end())
    durum_->kancalar.erase(it);
}

std::vector<SahteSpooler::Cagri> SahteSpooler::cagrilar() const {
  std::lock_guard k(durum_->kilit);
  return durum_->cagrilar;
}

std::vector<std::string> SahteSpooler::cagriMetinleri() const {
  std::vector<std::string> m;
  for (auto& c : cagrilar()) m.push_back(c.ad + "(" + c.argumanlar + ")");
  return m;
}

std::vector<SahteSpooler::Is> SahteSpooler::isler() const {
  std::lock_guard k(durum_->kilit);
  return durum_->isler;
}

int SahteSpooler::acikTutamaclar() const {
  std::lock_guard k(durum_->kilit);
  return int(durum_->tutamaclar.size());
}

void SahteSpooler::kayitlariSil() {
  std::lock_guard k(durum_->kilit);
  durum_->cagrilar.clear();
  durum_->isler.clear();
  for (auto& [h, t] : durum_->tutamaclar) t.is.reset();
}

void SahteSpooler::sonHatayiAyarla(spooler::DWORD kod) { sonHata = kod; }
