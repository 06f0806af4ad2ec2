// Version comparison, one update attempt, and the update loop with its restart.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ayarlar.h"
#include "guncelle.h"
#include "guncelle_istemci.h"
#include "hata_noktasi.h"
#include "imza.h"
#include "indirme_dosyasi.h"
#include "log.h"
#include "metin.h"
#include "platform.h"

namespace {

// ---- Version texts -----------------------------------------------------------

/// Whether the UTF-8 sequence at `s[i]` is a White_Space character;
/// `uzunluk` gets its length in bytes. A byte that starts no valid sequence
/// (an overlong form included: C0 A0 is no space) reads as one byte that is
/// not white space. The byte-order mark (U+FEFF) is not white space either:
/// a version file that starts with it does not compare as its digits.
bool bosluk(std::string_view s, std::size_t i, std::size_t* uzunluk) {
  const utf8::Karakter k = utf8::coz(s.substr(i));
  *uzunluk = k.boy;
  return k.gecerli && utf8::beyazBosluk(k.kod);
}

/// `s` without white space at either end; white space inside stays.
std::string_view kirp(std::string_view s) {
  std::size_t bas = 0;
  while (bas < s.size()) {
    std::size_t n = 0;
    if (!bosluk(s, bas, &n)) break;
    bas += n;
  }
  std::size_t son = s.size();
  while (son > bas) {
    // Step back to the lead byte of the last sequence (at most 3 continuation bytes).
    std::size_t lider = son - 1;
    while (lider > bas && son - lider < 4 &&
           (static_cast<unsigned char>(s[lider]) & 0xC0) == 0x80) {
      --lider;
    }
    std::size_t n = 0;
    if (!bosluk(s, lider, &n) || lider + n != son) break;
    son = lider;
  }
  return s.substr(bas, son - bas);
}

/// The value of one component: an optional sign and decimal digits, nothing
/// else, saturated to the signed 64-bit range; any other form is 0.
std::int64_t bilesenDegeri(std::string_view b) {
  bool eksi = false;
  if (!b.empty() && (b[0] == '+' || b[0] == '-')) {
    eksi = b[0] == '-';
    b.remove_prefix(1);
  }
  if (b.empty()) return 0;
  for (char c : b) {
    if (c < '0' || c > '9') return 0;
  }
  // Accumulate towards the sign's side so that the smallest value fits too.
  constexpr auto enBuyuk = std::numeric_limits<std::int64_t>::max();
  constexpr auto enKucuk = std::numeric_limits<std::int64_t>::min();
  std::int64_t deger = 0;
  for (char c : b) {
    const int rakam = c - '0';
    if (eksi) {
      if (deger < (enKucuk + rakam) / 10) return enKucuk;
      deger = deger * 10 - rakam;
    } else {
      if (deger > (enBuyuk - rakam) / 10) return enBuyuk;
      deger = deger * 10 + rakam;
    }
  }
  return deger;
}

std::vector<std::int64_t> bilesenler(std::string_view surum) {
  std::vector<std::int64_t> degerler;
  surum = kirp(surum);
  for (;;) {
    const auto nokta = surum.find('.');
    degerler.push_back(bilesenDegeri(surum.substr(0, nokta)));
    if (nokta == std::string_view::npos) return degerler;
    surum.remove_prefix(nokta + 1);
  }
}

}  // namespace

bool dahaYeni(std::string_view aday, std::string_view referans) {
  const auto a = bilesenler(aday);
  const auto r = bilesenler(referans);
  for (std::size_t i = 0; i < a.size() || i < r.size(); ++i) {
    const std::int64_t x = i < a.size() ? a[i] : 0;
    const std::int64_t y = i < r.size() ? r[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

// ---- One attempt ------------------------------------------------------------

namespace {

/// Only the first bytes of the version file count.
constexpr std::size_t surumGovdesiSiniri = 64;

/// A smaller download is an error page or a cut-off file, not the agent.
constexpr std::uint64_t enKucukProgram = 1024 * 1024;
/// The agent is a few MiB; a download past this is a broken or hostile
/// server filling the disk, and the copy stops there.
constexpr std::uint64_t enBuyukProgram = 64 * 1024 * 1024;

constexpr const char* yeniEki = ".yeni";
constexpr const char* eskiEki = ".eski";
/// A new build that could not start or did not answer, kept for a person to look at.
constexpr const char* bozukEki = ".bozuk";
constexpr const char* imzaEki = ".sig";

/// Why the build's key cannot check a download, as a status text; empty
/// when it can.
std::string anahtarSorunu(const GuncellemeSecenekleri& s) {
  if (s.anahtar.empty()) return "imza anahtari yok";
  if (!imza::p256Noktasi(s.anahtar)) return "imza anahtari okunamadi";
  return {};
}

/// A body receiver that keeps the first `sinir` bytes in `hedef` and then
/// stops reading: a short text is all the reply may hold, and a wrong
/// address must not make us read a whole page. A reply of `sinir` bytes or
/// more leaves exactly `sinir` in `hedef`, so a caller that allows one byte
/// more than it wants can tell a longer reply from an exact one.
std::function<bool(const char*, std::size_t)> ilkBaytlariTut(std::string* hedef,
                                                             std::size_t sinir) {
  return [hedef, sinir](const char* veri, std::size_t n) {
    hedef->append(veri, std::min(n, sinir - hedef->size()));
    return hedef->size() < sinir;
  };
}

/// The signature check: empty when the file at `yeni` is signed by the
/// build's key as version `uzakSurum`, otherwise the status text that says why not.
std::string imzaSorunu(const guncelle_istemci::Istemci& istemci, const std::string& adres,
                       const std::string& yeni, const std::string& uzakSurum,
                       const GuncellemeSecenekleri& s) {
  std::string ham;
  const guncelle_istemci::Sonuc c = istemci.al(
      adres + indirme::sunucuDosyasi + imzaEki,
      {[](int durum) { return durum == 200; }, ilkBaytlariTut(&ham, imza::imzaBoyu + 1)});
  if (!c.ulasti || c.durum != 200) return "imza bulunamadi";
  if (!c.hata.empty() || ham.size() != imza::imzaBoyu) return "imza okunamadi";
  switch (imza::dogrula(s.anahtar, yeni, uzakSurum, ham)) {
    case imza::Sonuc::gecerli:
      return {};
    case imza::Sonuc::gecersiz:
      return "imza gecersiz";
    case imza::Sonuc::anahtarOkunamadi:
      return "imza anahtari okunamadi";
    case imza::Sonuc::dosyaOkunamadi:
    case imza::Sonuc::dogrulanamadi:
      break;
  }
  return "imza dogrulanamadi";
}

/// The download beside the executable (".yeni"). Once this attempt has made
/// it, it is removed again when the attempt ends, whichever way, unless the
/// swap has been handed it (`birak`). A ".yeni" the attempt could not make
/// (a folder in its place) is not its own and stays.
class YeniDosya {
 public:
  explicit YeniDosya(std::string yol) : yol_(std::move(yol)) {}
  ~YeniDosya() {
    if (bizim_) platform::dosyaSil(yol_);
  }
  YeniDosya(const YeniDosya&) = delete;
  YeniDosya& operator=(const YeniDosya&) = delete;

  const std::string& yol() const { return yol_; }
  /// Creates the file for writing (as indirme::Dosya::olustur).
  std::optional<indirme::Dosya> olustur(std::string* hata) {
    hataNoktasi("yeni-olusturulacak");
    std::optional<indirme::Dosya> dosya = indirme::Dosya::olustur(yol_, hata);
    if (!dosya) return dosya;
    bizim_ = true;
    hataNoktasi("yeni-olusturuldu");
    return dosya;
  }
  /// From now on the file is the swap's: the program when it succeeds, kept
  /// for the next attempt when it fails.
  void birak() { bizim_ = false; }

 private:
  std::string yol_;
  bool bizim_ = false;
};

/// The receiver of the program's download: makes ".yeni" when the final
/// reply is 200 (any other reply is released unread, with no side file) and
/// copies the body into it, up to enBuyukProgram.
struct ProgramAlici {
  explicit ProgramAlici(YeniDosya& y) : yeni(y) {}

  YeniDosya& yeni;
  std::optional<indirme::Dosya> dosya;
  std::string dosyaHatasi;
  std::uint64_t yazilan = 0;
  bool yazmaHatasi = false;
  bool cokBuyuk = false;

  bool baslik(int durum) {
    if (durum != 200) return false;
    dosya = yeni.olustur(&dosyaHatasi);
    return dosya.has_value();
  }
  bool govde(const char* veri, std::size_t n) {
    if (n > enBuyukProgram - yazilan) {
      cokBuyuk = true;
      return false;  // the rest is never read
    }
    if (!dosya->yaz(veri, n)) {
      yazmaHatasi = true;
      return false;
    }
    yazilan += n;
    hataNoktasi("kopyalaniyor");
    return true;
  }
};

/// One update attempt, step by step: surumuOku → indir → sina → yerlestir.
/// A step returns true to go on; false ends the attempt, with the status
/// text in `durum_`.
class Deneme {
 public:
  Deneme(const std::string& exeYolu, const std::string& adres, const GuncellemeSecenekleri& s)
      : exeYolu_(exeYolu),
        adres_(adres),
        s_(s),
        istemci_(s.surumSiniri),
        yeni_(exeYolu + yeniEki) {}

  /// True when the new build is in place; `durum` gets the one status text.
  bool yap(std::string* durum) {
    const bool yerlesti = surumuOku() && indir() && sina() && yerlestir();
    *durum = std::move(durum_);
    return yerlesti;
  }

 private:
  bool bitir(std::string durum) {
    durum_ = std::move(durum);
    return false;
  }

  /// Goes on only when the server's version is newer than the build's.
  bool surumuOku() {
    // A build that could accept no download asks the server nothing at all.
    if (std::string sorun = anahtarSorunu(s_); !sorun.empty()) return bitir(sorun);
    std::string govde;
    const guncelle_istemci::Sonuc c =
        istemci_.al(adres_ + "surum.txt", {{}, ilkBaytlariTut(&govde, surumGovdesiSiniri)});
    if (!c.ulasti) return bitir("sunucuya ulasilamadi: " + c.hata);
    // A read error ends the reading; what arrived until then counts.
    uzakSurum_ = kirp(govde);
    if (c.durum != 200 || uzakSurum_.empty())
      return bitir("surum.txt okunamadi (" + std::to_string(c.durum) + ")");
    if (!dahaYeni(uzakSurum_, s_.surum)) return bitir("guncel (" + s_.surum + ")");
    return true;
  }

  /// Goes on with the whole program at ".yeni", on the disk.
  bool indir() {
    istemci_.sinirKoy(s_.indirmeSiniri);
    ProgramAlici a(yeni_);
    const guncelle_istemci::Sonuc c =
        istemci_.al(adres_ + indirme::sunucuDosyasi,
                    {[&a](int durum) { return a.baslik(durum); },
                     [&a](const char* veri, std::size_t n) { return a.govde(veri, n); }});
    if (!c.ulasti || c.durum != 200) return bitir("yeni surum indirilemedi");
    if (!a.dosya) return bitir("dosya yazilamadi: " + a.dosyaHatasi);
    // The bytes must be on the disk before a rename makes them the program:
    // after a power cut the new name could otherwise hold an empty file.
    const bool diskte = !a.cokBuyuk && a.dosya->diskeYaz();
    a.dosya->kapat();
    hataNoktasi("kopyalandi");
    if (a.cokBuyuk) return bitir("indirilen dosya cok buyuk");
    if (a.yazmaHatasi || !diskte || !c.hata.empty() || a.yazilan < enKucukProgram)
      return bitir("indirme eksik (" + std::to_string(a.yazilan) + " bayt)");
    return true;
  }

  /// Goes on when the download is a program of this system, signed by the
  /// build's key for the server's version.
  bool sina() {
    if (indirme::ilkBaytlar(yeni_.yol(), indirme::programBasi.size()) != indirme::programBasi)
      return bitir("indirilen dosya exe degil");
    hataNoktasi("mz-sinandi");
    istemci_.sinirKoy(s_.surumSiniri);
    if (std::string sorun = imzaSorunu(istemci_, adres_, yeni_.yol(), uzakSurum_, s_);
        !sorun.empty())
      return bitir(sorun);
    hataNoktasi("imza-sinandi");
    return true;
  }

  /// The swap: the running build to ".eski", the download to its place.
  bool yerlestir() {
    const std::string eski = exeYolu_ + eskiEki;
    platform::dosyaSil(eski);  // a leftover of an earlier update; may still be in use
    hataNoktasi("eski-silindi");
    std::string hata;
    if (!s_.kenaraKoy(exeYolu_, eski, &hata)) return bitir("eski exe tasinamadi: " + hata);
    // On Windows there is no program at the executable path until the next
    // step; on Linux the running build is there and at ".eski" alike.
    hataNoktasi("calisan-tasindi");
    yeni_.birak();
    if (!s_.yerlestir(yeni_.yol(), exeYolu_, &hata)) {
      s_.geriAl(exeYolu_, eski);  // if this fails too, the build stays at ".eski" on Windows
      return bitir("yeni exe yerlestirilemedi: " + hata);
    }
    hataNoktasi("yeni-yerlesti");
    durum_ = s_.surum + " -> " + uzakSurum_ + " guncellendi, yeniden baslatiliyor";
    return true;
  }

  const std::string& exeYolu_;
  const std::string& adres_;
  const GuncellemeSecenekleri& s_;
  guncelle_istemci::Istemci istemci_;
  YeniDosya yeni_;
  std::string uzakSurum_;
  std::string durum_;
};

}  // namespace

GuncellemeSecenekleri guncellemeSecenekleri() {
  return {std::chrono::seconds(30),
          std::chrono::seconds(300),
          ayarlar::surum,
          ayarlar::guncellemeAnahtari,
          [](std::string_view metin) { kontrolYaz(metin); },
          platform::calisaniKenaraKoy,
          platform::yeniyiYerlestir,
          platform::kenaraKoymayiGeriAl};
}

std::string guncellemeAdresi() { return std::string(ayarlar::uretimKaynagi) + "/mes/ajan/"; }

bool guncelle(const std::string& exeYolu, const std::string& adres) {
  return guncelle(exeYolu, adres, guncellemeSecenekleri());
}

bool guncelle(const std::string& exeYolu, const std::string& adres,
              const GuncellemeSecenekleri& s) {
  std::string durum;
  // The attempt ends with this statement, and ".yeni" is gone (unless the
  // swap has it) before the status says why: whoever reads the status finds
  // no side file.
  const bool yerlesti = Deneme(exeYolu, adres, s).yap(&durum);
  s.durumYaz(durum);
  return yerlesti;
}

// ---- The loop ---------------------------------------------------------------

DonguOrtami gercekDonguOrtami(std::function<bool(std::chrono::milliseconds sinir)> yokla) {
  // The successor started last, for halefiDurdur; only the update task touches it.
  auto halef = std::make_shared<std::optional<std::intptr_t>>();
  return {platform::ortam,
          platform::ortamKoy,
          [](std::chrono::seconds sure) { std::this_thread::sleep_for(sure); },
          platform::calisanExeYolu,
          [](const std::string& exe, const std::string& adres) { return guncelle(exe, adres); },
          [halef](const std::string& yol, std::string* hata) {
            *halef = platform::programBaslat(yol, hata);
            return halef->has_value();
          },
          [yokla = std::move(yokla)](std::chrono::seconds sure) {
            const auto son = std::chrono::steady_clock::now() + sure;
            for (;;) {
              const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
                  son - std::chrono::steady_clock::now());
              if (kalan <= std::chrono::milliseconds(0)) return false;
              if (yokla(std::min<std::chrono::milliseconds>(kalan, std::chrono::seconds(3))))
                return true;
              std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
          },
          [halef] {
            if (*halef) platform::programiDurdur(**halef);
            halef->reset();
          },
          [](const std::string& exe, std::string* hata) {
            return platform::oncekiniGeriKoy(exe, exe + eskiEki, exe + bozukEki, hata);
          },
          [](int kod) { platform::surecBitir(kod); }};
}

namespace {

/// Starts the new build at `exe`; when it cannot start or does not answer
/// in time, ends it, puts the previous build back and starts that instead,
/// so that the workstation is never left without an agent. One log line
/// says what went wrong, with the system's reason.
void halefiBaslat(const DonguOrtami& o, const std::string& exe) {
  std::string neden;
  if (o.baslat(exe, &neden)) {
    if (o.cevapBekle(halefSuresi)) return;
    o.halefiDurdur();
    neden = std::to_string(halefSuresi.count()) + " sn icinde cevap vermedi";
  }
  std::string hata;
  if (!o.geriKoy(exe, &hata)) {
    logYaz("guncelleme: yeni surum calismadi (" + neden + "), onceki surum geri konamadi: " + hata);
    return;
  }
  std::string ikinci;
  o.ortamKoy(geriKonduDegiskeni, "1");
  if (!o.baslat(exe, &ikinci)) {
    logYaz("guncelleme: yeni surum calismadi (" + neden +
           "), onceki surum geri kondu ama baslatilamadi: " + ikinci);
    return;
  }
  logYaz("guncelleme: yeni surum calismadi (" + neden + "), " + bozukEki +
         " olarak ayrildi, onceki surum geri kondu ve baslatildi");
}

}  // namespace

void guncellemeDongusu(std::function<void()> sunucuyuKapat, const DonguOrtami& o) {
  // Both switches are compared whole: "00", "0 " or "false" leave updates on.
  if (o.ortam("TVR_GUNCELLEME") == "0") {
    kontrolYaz("kapali");
    return;
  }
  const std::string adres = guncellemeAdresi();
  // A build put back after its successor failed waits a whole period: the
  // release on the server is the one that just failed. The mark is not
  // passed on to the programs this process starts later.
  const bool geriKondu = o.ortam(geriKonduDegiskeni) == "1";
  if (geriKondu) o.ortamKoy(geriKonduDegiskeni, "");
  o.uyu(geriKondu ? denemeAraligi : ilkBeklemeSuresi(ilkBekleme));
  hataFirlat("deneme-oncesi-firlat");
  for (;;) {
    if (const std::optional<std::string> exe = o.exeYolu()) {
      if (o.dene(*exe, adres)) {
        hataNoktasi("durum-yazildi");
        // The server goes first, so that the successor finds the port free.
        sunucuyuKapat();
        // With a supervisor, starting the new build and judging it is its work.
        if (o.ortam("TVR_BEKCI") != "1") halefiBaslat(o, *exe);
        o.bitir(cikisGuncellendi);
        return;  // only a test's bitir comes back
      }
    }
    o.uyu(denemeAraligi);
  }
}
