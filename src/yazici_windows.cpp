#include "yazici_windows.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "spooler_tamponu.h"
#include "utf16.h"
#include "zebra_deseni.h"

namespace {

using spooler::DWORD;

// The printer list asks for local printers and connections, level-4 records.
constexpr DWORD listeBayraklari = spooler::yerelYazicilar | spooler::yaziciBaglantilari;
constexpr DWORD listeSeviyesi = 4;
// A name is read no further than this many units, so a name that lacks its
// NUL cannot lead us far past it; longer names are cut.
constexpr std::size_t adSiniri = 256;

}  // namespace

std::vector<std::string> yazicilar(const spooler::Tablo& s) {
  std::vector<std::string> liste;
  DWORD donen = 0;
  const auto tampon = spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, DWORD boyut, DWORD* gereken) {
        return s.EnumPrintersW(listeBayraklari, nullptr, listeSeviyesi, t, boyut, gereken, &donen);
      },
      1);
  if (!tampon) return liste;

  // A spooler that claims more records than its buffer holds gets no chance
  // to make us read past the buffer.
  std::size_t kayitSayisi =
      std::min<std::size_t>(donen, tampon.boy / sizeof(spooler::YaziciKaydi4));
  liste.reserve(kayitSayisi);
  for (std::size_t i = 0; i < kayitSayisi; ++i) {
    spooler::YaziciKaydi4 kayit;
    std::memcpy(&kayit, tampon.veri + i * sizeof kayit, sizeof kayit);
    if (kayit.pPrinterName) liste.push_back(u8(kayit.pPrinterName, adSiniri));
  }
  return liste;
}

namespace {

constexpr std::size_t listeDisi = std::numeric_limits<std::size_t>::max();

/// The choice on `liste`: the place in it of the printer chosen, or
/// `listeDisi` for none of its names, with the system default's name, or the
/// empty text, in `varsayilan`.
std::size_t secim(const std::vector<std::string>& liste, const spooler::Tablo& s,
                  std::string& varsayilan) {
  for (std::size_t k = 0; k < liste.size(); ++k)
    if (zebraDeseniEslesir(liste[k])) return k;

  // This one takes its size in and gives it back through the same count.
  const auto ad = spooler::boyutlaOku<char16_t>(
      [&](char16_t* t, DWORD boyut, DWORD* gereken) {
        *gereken = boyut;
        return s.GetDefaultPrinterW(t, gereken);
      },
      1);
  if (ad) {
    varsayilan = u8(ad.veri, ad.boy);
    return listeDisi;
  }
  return liste.empty() ? listeDisi : 0;
}

}  // namespace

std::string yaziciSec(const std::vector<std::string>& liste, const spooler::Tablo& s) {
  std::string varsayilan;
  const std::size_t k = secim(liste, s, varsayilan);
  if (k == listeDisi) return varsayilan;
  return liste[k];
}

std::string varsayilanYazici(const spooler::Tablo& s) {
  // The list is this call's own: the name chosen from it is moved out.
  std::vector<std::string> liste = yazicilar(s);
  std::string varsayilan;
  const std::size_t k = secim(liste, s, varsayilan);
  if (k == listeDisi) return varsayilan;
  return std::move(liste[k]);
}

namespace {

/// Whether the open printer's driver is an XPS one; no when the spooler
/// cannot say (the entry point is missing before Windows 8).
bool xpsSurucusuMu(spooler::HANDLE h, const spooler::Tablo& s) {
  // A driver's record with its texts fits here almost always: one call,
  // no allocation, on every print.
  alignas(spooler::SurucuKaydi8) std::uint8_t yerel[4096];
  const auto tampon = spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, DWORD boyut, DWORD* gereken) {
        return s.GetPrinterDriverW(h, nullptr, 8, t, boyut, gereken);
      },
      sizeof(spooler::SurucuKaydi8), yerel, sizeof yerel);
  if (!tampon) return false;
  spooler::SurucuKaydi8 kayit;
  std::memcpy(&kayit, tampon.veri, sizeof kayit);
  return kayit.dwPrinterDriverAttributes & spooler::xpsSurucusu;
}

}  // namespace

GonderimSonucu hamGonder(const std::string& yazici, std::string_view bayt,
                         const spooler::Tablo& s) {
  auto hata = [&](const char* islem, DWORD kod) {
    return GonderimSonucu{{}, std::string(islem) + " başarısız (" + s.hataMetni(kod) + ")"};
  };

  auto ad = u16(yazici);
  // A name holding U+0000 has no UTF-16 form; passed on as null it would
  // open the local print server instead of a printer.
  if (!ad) return hata("OpenPrinter", spooler::hata::gecersizYaziciAdi);
  spooler::HANDLE tutamac = nullptr;
  if (!s.OpenPrinterW(ad.get(), &tutamac, nullptr)) return hata("OpenPrinter", s.sonHata());

  // A printer with an XPS (v4) driver takes a RAW job and prints nothing;
  // its pass-through data type sends the bytes to the printer unchanged.
  const bool xps = xpsSurucusuMu(tutamac, s);
  auto belgeAdi = u16("Tavrinel etiket");
  auto veriTuru = u16(xps ? "XPS_PASS" : "RAW");
  spooler::BelgeKaydi1 docInfo1{belgeAdi.get(), nullptr, veriTuru.get()};
  DWORD is = s.StartDocPrinterW(tutamac, 1, reinterpret_cast<std::uint8_t*>(&docInfo1));
  if (!is && s.sonHata() == spooler::hata::gecersizVeriTuru) {
    // A driver that refuses the one may take the other: once.
    veriTuru = u16(xps ? "RAW" : "XPS_PASS");
    docInfo1.pDatatype = veriTuru.get();
    is = s.StartDocPrinterW(tutamac, 1, reinterpret_cast<std::uint8_t*>(&docInfo1));
  }
  if (!is) {
    DWORD kod = s.sonHata();
    s.ClosePrinter(tutamac);
    return hata("StartDocPrinter", kod);
  }

  // The first failure names the outcome; the document is ended and the
  // handle closed whatever happened. One write is the rule: a label sent
  // in two writes could be printed in two pieces, so a short write is not
  // continued but reported.
  const char* basarisizIslem = nullptr;
  DWORD kod = 0;
  auto denetle = [&](const char* islem, bool basarili, DWORD hataKodu) {
    if (!basarili && !basarisizIslem) basarisizIslem = islem, kod = hataKodu;
  };
  s.StartPagePrinter(tutamac);
  DWORD yazilan = 0;
  if (!s.WritePrinter(tutamac, const_cast<char*>(bayt.data()), DWORD(bayt.size()), &yazilan))
    denetle("WritePrinter", false, s.sonHata());
  else
    denetle("WritePrinter", yazilan == bayt.size(), spooler::hata::yazmaHatasi);
  // Past this point the spooler has the job and all of its bytes.
  const bool baytlarAlindi = !basarisizIslem;
  if (!s.EndPagePrinter(tutamac)) denetle("EndPagePrinter", false, s.sonHata());
  // A document that did not end was not committed: the spooler may never
  // print it, or print it all the same.
  bool iptalEdildi = false;
  if (!s.EndDocPrinter(tutamac)) {
    const DWORD sonKod = s.sonHata();
    iptalEdildi = sonKod == spooler::hata::isIptalEdildi;
    denetle("EndDocPrinter", false, sonKod);
  }
  s.ClosePrinter(tutamac);
  if (basarisizIslem) {
    GonderimSonucu sonuc = hata(basarisizIslem, kod);
    // Nobody knows yet whether such a job prints: it keeps its number so
    // that the caller can follow it, and must not be sent a second time.
    if (baytlarAlindi && !iptalEdildi) {
      sonuc.is = is;
      sonuc.belirsiz = true;
    }
    return sonuc;
  }
  return {"yazici", std::nullopt, is};
}

// ---- Asking after one job ----------------------------------------------------

namespace {

/// The level-2 record of an open printer; nothing when GetPrinterW fails.
std::optional<spooler::YaziciKaydi2> yaziciKaydi(spooler::HANDLE h, const spooler::Tablo& s) {
  const auto tampon = spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, DWORD boyut, DWORD* gereken) {
        return s.GetPrinterW(h, 2, t, boyut, gereken);
      },
      sizeof(spooler::YaziciKaydi2));
  if (!tampon) return std::nullopt;
  spooler::YaziciKaydi2 kayit;
  std::memcpy(&kayit, tampon.veri, sizeof kayit);
  return kayit;
}

}  // namespace

std::optional<IsGorunumu> isiSor(const std::string& yazici, DWORD no, const spooler::Tablo& s,
                                 std::string* hata) {
  auto metin = [&](const char* islem, DWORD kod) {
    if (hata) *hata = std::string(islem) + " başarısız (" + s.hataMetni(kod) + ")";
    return std::nullopt;
  };
  IsGorunumu g;
  auto ad = u16(yazici);
  spooler::HANDLE tutamac = nullptr;
  if (!ad || !s.OpenPrinterW(ad.get(), &tutamac, nullptr)) {
    DWORD kod = ad ? s.sonHata() : spooler::hata::gecersizYaziciAdi;
    // A printer removed since the job was sent took its jobs with it.
    if (kod == spooler::hata::gecersizYaziciAdi) return g;
    return metin("OpenPrinter", kod);
  }
  const auto is = spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, DWORD boyut, DWORD* gereken) {
        return s.GetJobW(tutamac, no, 1, t, boyut, gereken);
      },
      sizeof(spooler::IsKaydi1));
  if (is) {
    spooler::IsKaydi1 kayit;
    std::memcpy(&kayit, is.veri, sizeof kayit);
    g.isBayraklari = kayit.Status;
  }
  if (!g.isBayraklari) {
    // The spooler answers a number it does not know with "invalid parameter".
    DWORD kod = s.sonHata();
    if (kod != spooler::hata::gecersizParametre && kod != spooler::hata::tamponYetersiz &&
        kod != 0) {
      s.ClosePrinter(tutamac);
      return metin("GetJob", kod);
    }
  }
  if (auto y = yaziciKaydi(tutamac, s)) {
    g.yaziciBayraklari = y->Status;
    g.yaziciNitelikleri = y->Attributes;
  }
  s.ClosePrinter(tutamac);
  return g;
}

std::optional<std::string> isiIptalEt(const std::string& yazici, DWORD no,
                                      const spooler::Tablo& s) {
  auto metin = [&](const char* islem, DWORD kod) {
    return std::string(islem) + " başarısız (" + s.hataMetni(kod) + ")";
  };
  auto ad = u16(yazici);
  spooler::HANDLE tutamac = nullptr;
  if (!ad) return metin("OpenPrinter", spooler::hata::gecersizYaziciAdi);
  if (!s.OpenPrinterW(ad.get(), &tutamac, nullptr)) return metin("OpenPrinter", s.sonHata());
  std::optional<std::string> hata;
  if (!s.SetJobW(tutamac, no, 0, nullptr, spooler::isSil)) hata = metin("SetJob", s.sonHata());
  s.ClosePrinter(tutamac);
  return hata;
}

std::vector<YaziciBilgisi> yaziciBilgileri(const spooler::Tablo& s) {
  std::vector<YaziciBilgisi> liste;
  DWORD donen = 0;
  const auto tampon = spooler::boyutlaOku<std::uint8_t>(
      [&](std::uint8_t* t, DWORD boyut, DWORD* gereken) {
        return s.EnumPrintersW(listeBayraklari, nullptr, 2, t, boyut, gereken, &donen);
      },
      1);
  if (!tampon) return liste;
  std::size_t kayitSayisi =
      std::min<std::size_t>(donen, tampon.boy / sizeof(spooler::YaziciKaydi2));
  liste.reserve(kayitSayisi);
  for (std::size_t i = 0; i < kayitSayisi; ++i) {
    spooler::YaziciKaydi2 kayit;
    std::memcpy(&kayit, tampon.veri + i * sizeof kayit, sizeof kayit);
    if (!kayit.pPrinterName) continue;
    liste.push_back(
        {u8(kayit.pPrinterName, adSiniri), kayit.Status, kayit.Attributes, kayit.cJobs});
  }
  return liste;
}
