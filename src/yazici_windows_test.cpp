#include "yazici_windows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>

#include "spooler_sahte.h"
#include "utf16.h"
#include "utf16_destek.h"
#include "zebra_deseni.h"

using Senaryo = SahteSpooler::Senaryo;
using std::string;
using std::vector;

namespace {

// ---- Printer list -------------------------------------------------------------

TEST(Yazicilar, TakesEachRecordsNameInOrderCutAt256Units) {
  const char16_t yuksek = 0xD83D;
  struct Durum {
    const char* ad;
    vector<std::optional<std::u16string>> kayitlar;
    vector<string> beklenen;
  };
  const vector<Durum> durumlar = {
      {"yazici yok", {}, {}},
      {"sira korunur",
       {u"Ofis Lazer", u"ZDesigner GK420t", u"Depo"},
       {"Ofis Lazer", "ZDesigner GK420t", "Depo"}},
      {"bos adli kayit atlanir", {u"A", std::nullopt, u"B", std::nullopt}, {"A", "B"}},
      {"hepsi bos ad", {std::nullopt, std::nullopt}, {}},
      {"tekrarlar kalir", {u"Ofis", u"Ofis", u"Depo", u"Ofis"}, {"Ofis", "Ofis", "Depo", "Ofis"}},
      {"300 birimlik ad 256 birimde kesilir",
       {std::u16string(300, u'A'), u"B"},
       {string(256, 'A'), "B"}},
      {"256 birim kesilmez", {std::u16string(256, u'A')}, {string(256, 'A')}},
      {"kesim cifti boler",
       {std::u16string(255, u'a') + u"\U0001F600"},
       {string(255, 'a') + "\xED\xA0\xBD"}},
      {"eslenmemis vekil", {std::u16string{u'Z', yuksek, u'x'}}, {"Z\xED\xA0\xBDx"}},
      {"turkce",
       {u"\u0130zmir \u015Eube"},
       {"\xC4\xB0zmir \xC5\x9E"
        "ube"}},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSpooler sahte;
    sahte.yaziciKayitlariniAyarla(d.kayitlar);
    EXPECT_EQ(yazicilar(sahte.tablo()), d.beklenen);
  }
}

TEST(Yazicilar, TheListIsSizedWithTwoCalls) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Ofis", "Depo"});
  yazicilar(sahte.tablo());
  auto c = sahte.cagriMetinleri();
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0], "EnumPrintersW(6, null, 4, null, 0)");
  // The second call gets a buffer of exactly the size the first one asked for.
  EXPECT_EQ(c[1], "EnumPrintersW(6, null, 4, tampon, " +
                      std::to_string(2 * sizeof(spooler::YaziciKaydi4) + 2 * 5 * 2) + ")");
}

TEST(Yazicilar, OneCallWhenTheFirstGivesNoSize) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Ofis"});
  sahte.basarisizOlsun("EnumPrintersW", spooler::hata::sunucuYok);
  EXPECT_EQ(yazicilar(sahte.tablo()), vector<string>{});
  EXPECT_EQ(sahte.cagriMetinleri(), vector<string>{"EnumPrintersW(6, null, 4, null, 0)"});
}

TEST(Yazicilar, AFailedSecondCallGivesAnEmptyListAndNoRetry) {
  for (bool aradaEklenir : {false, true}) {
    SCOPED_TRACE(aradaEklenir ? "yazici aradan eklendi" : "ikinci cagri hata verdi");
    SahteSpooler sahte;
    sahte.yazicilariAyarla({"Ofis", "Depo"});
    int cagri = 0;  // outlives the hook's calls, which come after this block
    if (aradaEklenir) {
      sahte.kancaKur("EnumPrintersW", [&] {
        if (++cagri == 2) sahte.yazicilariAyarla({"Ofis", "Depo", "Yeni Yazici"});
      });
    } else {
      sahte.senaryoEkle("EnumPrintersW", {});
      sahte.basarisizOlsun("EnumPrintersW", spooler::hata::bellekYetersiz);
    }
    EXPECT_EQ(yazicilar(sahte.tablo()), vector<string>{});
    EXPECT_EQ(sahte.cagrilar().size(), 2u);
  }
}

TEST(Yazicilar, NamesGoBackToTheSpoolerUnchanged) {
  // A name from the list, through u16, opens the printer the spooler listed.
  const std::u16string garip{u'Z', char16_t(0xDC01), u'e', char16_t(0xD800)};
  SahteSpooler sahte;
  sahte.yaziciKayitlariniAyarla({garip, u"\U0001F5A8 Yaz\u0131c\u0131"});
  auto liste = yazicilar(sahte.tablo());
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(birimler(u16(liste[0])), garip);
  EXPECT_EQ(birimler(u16(liste[1])), u"\U0001F5A8 Yaz\u0131c\u0131");
  for (auto& ad : liste) EXPECT_FALSE(hamGonder(ad, "^XA^XZ", sahte.tablo()).hata) << ad;
}

// ---- Default printer ----------------------------------------------------------

TEST(VarsayilanYazici, PrefersTheFirstZebraThenTheDefaultThenTheFirstName) {
  struct Durum {
    const char* ad;
    vector<string> liste;
    std::optional<string> sistemVarsayilani;
    bool ikinciCagriBasarisiz;
    string beklenen;
  };
  const vector<Durum> durumlar = {
      {"zebra adli yazici varsayilani gecer",
       {"Office Laser", "Shipping ZD230"},
       "Office Laser",
       false,
       "Shipping ZD230"},
      {"ilk uyan kazanir", {"Label ZD230", "ZDesigner Depo 1"}, std::nullopt, false, "Label ZD230"},
      {"ilk uyan kazanir, secenek sirasi onemsiz",
       {"Ofis", "ZDesigner Depo 1", "Zebra"},
       "Ofis",
       false,
       "ZDesigner Depo 1"},
      {"uzun s ile yazilan zdesigner",
       {"Ofis", "ZDE\xC5\xBFIGNER"},
       "Ofis",
       false,
       "ZDE\xC5\xBFIGNER"},
      {"turkce I uymaz, varsayilan gelir",
       {"ZDES\xC4\xB0GNER", "Depo"},
       "Office Laser",
       false,
       "Office Laser"},
      {"listede olmayan varsayilan", {"Depo", "Sevkiyat"}, "Office Laser", false, "Office Laser"},
      {"varsayilan yoksa ilk ad", {"Depo", "Sevkiyat"}, std::nullopt, false, "Depo"},
      {"ikinci GetDefaultPrinterW basarisizsa ilk ad",
       {"Depo", "Sevkiyat"},
       "Office Laser",
       true,
       "Depo"},
      {"yazici yok ama varsayilan var", {}, "Office Laser", false, "Office Laser"},
      {"yazici da varsayilan da yok", {}, std::nullopt, false, ""},
      {"ikinci cagri basarisiz ve liste bos", {}, "Office Laser", true, ""},
      {"turkce varsayilan", {"Depo"}, "\xC4\xB0zmir Ofis", false, "\xC4\xB0zmir Ofis"},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSpooler sahte;
    sahte.yazicilariAyarla(d.liste);
    if (d.sistemVarsayilani) sahte.varsayilaniAyarla(*d.sistemVarsayilani);
    if (d.ikinciCagriBasarisiz) {
      sahte.senaryoEkle("GetDefaultPrinterW", {});
      sahte.basarisizOlsun("GetDefaultPrinterW", spooler::hata::dosyaBulunamadi);
    }
    EXPECT_EQ(varsayilanYazici(sahte.tablo()), d.beklenen);

    // The list is taken once; the default is asked only when no name
    // qualifies, with the size protocol.
    int liste = 0;
    vector<string> varsayilan;
    for (auto& c : sahte.cagrilar())
      if (c.ad == "EnumPrintersW")
        ++liste;
      else if (c.ad == "GetDefaultPrinterW")
        varsayilan.push_back(c.argumanlar);
    EXPECT_EQ(liste, d.liste.empty() ? 1 : 2);
    bool zebraVar = false;
    for (auto& ad : d.liste) zebraVar = zebraVar || zebraDeseniEslesir(ad);
    if (zebraVar) {
      EXPECT_TRUE(varsayilan.empty());
    } else if (!d.sistemVarsayilani) {
      EXPECT_EQ(varsayilan, vector<string>{"null, 0"});
    } else {
      auto birimSayisi = birimler(u16(*d.sistemVarsayilani)).size() + 1;
      EXPECT_EQ(varsayilan, (vector<string>{"null, 0", "tampon, " + std::to_string(birimSayisi)}));
    }
  }
}

// ---- RAW job -------------------------------------------------------------------

constexpr spooler::DWORD kodErisim = spooler::hata::erisimEngellendi;
constexpr spooler::DWORD kodYazma = spooler::hata::yazmaHatasi;
constexpr spooler::DWORD kodTutamac = spooler::hata::gecersizTutucu;
constexpr spooler::DWORD kodMesajsiz = 4242;
constexpr spooler::DWORD kodIptal = spooler::hata::isIptalEdildi;

void mesajlariKur(SahteSpooler& sahte) {
  sahte.mesajAyarla(kodErisim, "Access is denied.");
  sahte.mesajAyarla(kodYazma, "The system cannot write to the specified device.");
  sahte.mesajAyarla(kodTutamac, "The handle is invalid.");
  sahte.mesajAyarla(kodIptal, "The job was cancelled.");
  sahte.mesajAyarla(spooler::hata::gecersizYaziciAdi, "The printer name is invalid.");
}

const vector<string> tamSira = {
    "OpenPrinterW(\"ZDesigner GK420t\", null)",
    "GetPrinterDriverW(h1, null, 8, tampon, 4096)",
    "StartDocPrinterW(h1, 1, {\"Tavrinel etiket\", null, \"RAW\"})",
    "StartPagePrinter(h1)",
    "WritePrinter(h1, 13)",
    "EndPagePrinter(h1)",
    "EndDocPrinter(h1)",
    "ClosePrinter(h1)",
};

TEST(HamGonder, MakesItsCallsInOrderAndReportsEachOutcome) {
  struct Durum {
    const char* ad;
    string yazici;
    vector<std::pair<const char*, Senaryo>> senaryolar;
    vector<string> cagrilar;
    std::optional<string> hata;
    // The spooler had the job and every byte when it failed.
    bool belirsiz = false;
  };
  const string zebra = "ZDesigner GK420t";
  const vector<Durum> durumlar = {
      {"basarili is", zebra, {}, tamSira, std::nullopt},
      {"bilinmeyen yazici",
       "Yok",
       {},
       {"OpenPrinterW(\"Yok\", null)"},
       "OpenPrinter başarısız (The printer name is invalid.)"},
      {"OpenPrinterW erisim hatasi",
       zebra,
       {{"OpenPrinterW", {kodErisim}}},
       {tamSira[0]},
       "OpenPrinter başarısız (Access is denied.)"},
      // A null name would open the local print server: no spooler call at all.
      {"NUL iceren ad spoolera gitmez",
       string("ZDesigner\0GK420t", 16),
       {},
       {},
       "OpenPrinter başarısız (The printer name is invalid.)"},
      {"NUL iceren ad, OpenPrinterW hata verecek olsa da",
       string("\0", 1),
       {{"OpenPrinterW", {kodErisim}}},
       {},
       "OpenPrinter başarısız (The printer name is invalid.)"},
      {"StartDocPrinterW basarisiz, ClosePrinter da",
       zebra,
       {{"StartDocPrinterW", {kodErisim}}, {"ClosePrinter", {kodTutamac}}},
       {tamSira[0], tamSira[1], tamSira[2], tamSira[7]},
       "StartDocPrinter başarısız (Access is denied.)"},
      {"StartPagePrinter basarisizligi isi durdurmaz",
       zebra,
       {{"StartPagePrinter", {kodErisim}}},
       tamSira,
       std::nullopt},
      {"WritePrinter basarisiz, EndPagePrinter baska kodla",
       zebra,
       {{"WritePrinter", {kodYazma}},
        {"EndPagePrinter", {kodTutamac}},
        {"EndDocPrinter", {kodErisim}}},
       tamSira,
       "WritePrinter başarısız (The system cannot write to the specified device.)"},
      // The spooler took part of the label: the job is not a label printed.
      {"eksik yazilan bayt sayisi hatadir",
       zebra,
       {{"WritePrinter", {std::nullopt, 3}}},
       tamSira,
       "WritePrinter başarısız (The system cannot write to the specified device.)"},
      {"EndPagePrinter basarisiz",
       zebra,
       {{"EndPagePrinter", {kodYazma}}},
       tamSira,
       "EndPagePrinter başarısız (The system cannot write to the specified device.)",
       true},
      // A document that did not end was not committed, but may print.
      {"EndDocPrinter basarisiz",
       zebra,
       {{"EndDocPrinter", {kodErisim}}},
       tamSira,
       "EndDocPrinter başarısız (Access is denied.)",
       true},
      {"ilk hata kazanir",
       zebra,
       {{"EndPagePrinter", {kodYazma}}, {"EndDocPrinter", {kodErisim}}},
       tamSira,
       "EndPagePrinter başarısız (The system cannot write to the specified device.)",
       true},
      // The spooler says it dropped the job: it prints nothing.
      {"EndDocPrinter isi iptal etti",
       zebra,
       {{"EndDocPrinter", {kodIptal}}},
       tamSira,
       "EndDocPrinter başarısız (The job was cancelled.)"},
      {"EndPagePrinter basarisiz, EndDocPrinter isi iptal etti",
       zebra,
       {{"EndPagePrinter", {kodYazma}}, {"EndDocPrinter", {kodIptal}}},
       tamSira,
       "EndPagePrinter başarısız (The system cannot write to the specified device.)"},
      // A write that failed leaves nothing for the spooler to print, whatever follows.
      {"WritePrinter basarisiz, EndDocPrinter da",
       zebra,
       {{"WritePrinter", {kodYazma}}, {"EndDocPrinter", {kodErisim}}},
       tamSira,
       "WritePrinter başarısız (The system cannot write to the specified device.)"},
      {"ClosePrinter hatasi basariyi bozmaz",
       zebra,
       {{"ClosePrinter", {kodTutamac}}},
       tamSira,
       std::nullopt},
      {"mesaji olmayan kod",
       zebra,
       {{"WritePrinter", {kodMesajsiz}}},
       tamSira,
       "WritePrinter başarısız (winapi error #4242)"},
      // A call that fails and leaves 0 as its last error gave no reason.
      {"nedensiz basarisizlik",
       zebra,
       {{"StartDocPrinterW", {spooler::DWORD{0}}}},
       {tamSira[0], tamSira[1], tamSira[2], tamSira[7]},
       "StartDocPrinter başarısız (sistem bir neden bildirmedi)"},
      {"mesaji olmayan kod, OpenPrinterW",
       zebra,
       {{"OpenPrinterW", {kodMesajsiz}}},
       {tamSira[0]},
       "OpenPrinter başarısız (winapi error #4242)"},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSpooler sahte;
    sahte.yazicilariAyarla({"Ofis Lazer", zebra});
    mesajlariKur(sahte);
    for (auto& [cagri, s] : d.senaryolar) sahte.senaryoEkle(cagri, s);
    // A stale last error must not leak into a message.
    SahteSpooler::sonHatayiAyarla(kodMesajsiz + 1);

    auto sonuc = hamGonder(d.yazici, "^XA^FDa^FS^XZ", sahte.tablo());
    EXPECT_EQ(sahte.cagriMetinleri(), d.cagrilar);
    EXPECT_EQ(sonuc.hata, d.hata);
    EXPECT_EQ(sonuc.hedef, d.hata ? "" : "yazici");
    EXPECT_EQ(sonuc.belirsiz, d.belirsiz);
    // The job's number is the one StartDocPrinterW gave, on success and
    // for a job whose outcome is not known yet.
    EXPECT_EQ(sonuc.is, d.hata && !d.belirsiz ? 0u : 1u);
  }
}

TEST(HamGonder, PicksTheDataTypeTheDriverTakes) {
  struct Durum {
    const char* ad;
    spooler::DWORD surucu;
    vector<std::pair<const char*, Senaryo>> senaryolar;
    vector<string> turler;  // the data type of each StartDocPrinterW, in order
    std::optional<string> isinTuru;
    std::optional<string> hata;
  };
  const Senaryo turYok{spooler::hata::gecersizVeriTuru};
  const vector<Durum> durumlar = {
      {"RAW surucusu", 0, {}, {"RAW"}, "RAW", std::nullopt},
      {"XPS surucusu", spooler::xpsSurucusu, {}, {"XPS_PASS"}, "XPS_PASS", std::nullopt},
      {"XPS surucusu XPS_PASS reddeder",
       spooler::xpsSurucusu,
       {{"StartDocPrinterW", turYok}},
       {"XPS_PASS", "RAW"},
       "RAW",
       std::nullopt},
      {"surucu RAW reddeder, XPS_PASS da",
       0,
       {{"StartDocPrinterW", turYok}},
       {"RAW", "XPS_PASS"},
       std::nullopt,
       "StartDocPrinter başarısız (The data type is invalid.)"},
      {"baska bir hata ikinci denemeye yol acmaz",
       spooler::xpsSurucusu,
       {{"StartDocPrinterW", {kodErisim}}},
       {"XPS_PASS"},
       std::nullopt,
       "StartDocPrinter başarısız (Access is denied.)"},
      // A spooler without the entry point (older Windows) or one that fails it: RAW.
      {"surucu sorulamaz",
       spooler::xpsSurucusu,
       {{"GetPrinterDriverW", {spooler::hata::islevYok}}},
       {"RAW"},
       "RAW",
       std::nullopt},
  };
  for (const auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    SahteSpooler sahte;
    sahte.yazicilariAyarla({"Depo"});
    sahte.surucuAyarla("Depo", d.surucu);
    mesajlariKur(sahte);
    sahte.mesajAyarla(spooler::hata::gecersizVeriTuru, "The data type is invalid.");
    for (auto& [cagri, sn] : d.senaryolar) sahte.senaryoEkle(cagri, sn);
    const auto sonuc = hamGonder("Depo", "^XA^XZ", sahte.tablo());
    EXPECT_EQ(sonuc.hata, d.hata);
    vector<string> turler;
    for (const auto& c : sahte.cagrilar())
      if (c.ad == "StartDocPrinterW")
        turler.push_back(c.argumanlar.substr(c.argumanlar.rfind(", ") + 3));
    for (auto& t : turler) t = t.substr(0, t.find('"'));
    EXPECT_EQ(turler, d.turler);
    const auto isler = sahte.isler();
    if (d.isinTuru) {
      ASSERT_EQ(isler.size(), 1u);
      EXPECT_EQ(isler[0].tur, d.isinTuru);
      EXPECT_EQ(isler[0].bayt, "^XA^XZ");
    } else {
      EXPECT_TRUE(isler.empty());
    }
    EXPECT_EQ(sahte.acikTutamaclar(), 0);
  }
}

TEST(HamGonder, ADriverRecordTooBigForTheLocalBufferIsAskedAgainAtItsSize) {
  // A driver's record with its list of files can pass the 4 KiB asked for
  // first: asked again at the size the spooler gives, it still decides.
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Depo"});
  sahte.surucuAyarla("Depo", spooler::xpsSurucusu, 9000);
  const auto sonuc = hamGonder("Depo", "^XA^XZ", sahte.tablo());
  EXPECT_EQ(sonuc.hata, std::nullopt);
  vector<string> surucuSorulari;
  for (const auto& c : sahte.cagrilar())
    if (c.ad == "GetPrinterDriverW")
      surucuSorulari.push_back(c.argumanlar + (c.basarili ? "" : " !"));
  EXPECT_EQ(surucuSorulari,
            (vector<string>{"h1, null, 8, tampon, 4096 !", "h1, null, 8, tampon, 9000"}));
  const auto isler = sahte.isler();
  ASSERT_EQ(isler.size(), 1u);
  EXPECT_EQ(isler[0].tur, "XPS_PASS");
  EXPECT_EQ(sahte.acikTutamaclar(), 0);
}

TEST(HamGonder, TheBytesGoUnchangedInOneWrite) {
  const vector<string> etiketler = {
      "^XA^FO50,50^FDMerhaba^FS^XZ",
      "^XA\r\n^FD\xC4\xB0\xC5\x9F\xC3\xA7i \xE2\x82\xAC^FS\r\n^XZ\n",
      string("\xEF\xBB\xBF^XA\0\x01\xFF^XZ", 11),
      string(1, '\0'),
      string(1 << 20, 'Z'),
  };
  // With its calls unrecorded (as in the agent over the fake) the fake
  // still keeps each document whole.
  for (bool kayit : {true, false}) {
    for (auto& e : etiketler) {
      SCOPED_TRACE(std::to_string(e.size()) +
                   (kayit ? " bayt, cagrilar kayitli" : " bayt, cagrilar kayitsiz"));
      SahteSpooler sahte;
      sahte.cagrilariKaydet(kayit);
      sahte.yazicilariAyarla({"Depo Etiket"});
      ASSERT_FALSE(hamGonder("Depo Etiket", e, sahte.tablo()).hata);
      EXPECT_EQ(sahte.cagrilar().size(), kayit ? 8u : 0u);
      auto isler = sahte.isler();
      ASSERT_EQ(isler.size(), 1u);
      EXPECT_EQ(isler[0].yazici, "Depo Etiket");
      EXPECT_EQ(isler[0].belge, "Tavrinel etiket");
      EXPECT_EQ(isler[0].cikti, std::nullopt);
      EXPECT_EQ(isler[0].tur, "RAW");
      EXPECT_EQ(isler[0].yazmaSayisi, 1);
      EXPECT_TRUE(isler[0].bitti);
      EXPECT_TRUE(isler[0].bayt == e);
    }
  }
}

TEST(HamGonder, ConcurrentJobsTakeNoLockAndStaySeparate) {
  // Both jobs must be inside OpenPrinterW at once: the agent takes no lock
  // around a job. Each then is its own document with its own bytes.
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"ZDesigner GK420t"});
  std::mutex m;
  std::condition_variable cv;
  int iceride = 0;
  bool ikisiBirden = false;
  sahte.kancaKur("OpenPrinterW", [&] {
    std::unique_lock k(m);
    if (++iceride == 2) ikisiBirden = true, cv.notify_all();
    cv.wait_for(k, std::chrono::seconds(10), [&] { return ikisiBirden; });
  });
  std::optional<string> hatalar[2];
  std::thread a(
      [&] { hatalar[0] = hamGonder("ZDesigner GK420t", "^XA^FDbir^FS^XZ", sahte.tablo()).hata; });
  std::thread b(
      [&] { hatalar[1] = hamGonder("ZDesigner GK420t", "^XA^FDiki^FS^XZ", sahte.tablo()).hata; });
  a.join();
  b.join();
  EXPECT_TRUE(ikisiBirden);
  EXPECT_EQ(hatalar[0], std::nullopt);
  EXPECT_EQ(hatalar[1], std::nullopt);
  auto isler = sahte.isler();
  ASSERT_EQ(isler.size(), 2u);
  vector<string> baytlar = {isler[0].bayt, isler[1].bayt};
  std::sort(baytlar.begin(), baytlar.end());
  EXPECT_EQ(baytlar, (vector<string>{"^XA^FDbir^FS^XZ", "^XA^FDiki^FS^XZ"}));
  EXPECT_EQ(isler[0].yazmaSayisi, 1);
  EXPECT_EQ(isler[1].yazmaSayisi, 1);
  EXPECT_EQ(sahte.acikTutamaclar(), 0);
}

// ---- The state of a job and of a printer -------------------------------------

namespace isb = spooler::is;
namespace yzb = spooler::yazici;

TEST(Kayitlar, TheX86_64LayoutIsFixed) {
  // The records are read from buffers the spooler fills: their layout is
  // the platform's, not ours to choose.
  EXPECT_EQ(sizeof(spooler::IsKaydi1), 96u);
  EXPECT_EQ(offsetof(spooler::IsKaydi1, pPrinterName), 8u);
  EXPECT_EQ(offsetof(spooler::IsKaydi1, Status), 56u);
  EXPECT_EQ(offsetof(spooler::IsKaydi1, Submitted), 76u);
  EXPECT_EQ(sizeof(spooler::SurucuKaydi8), 200u);
  EXPECT_EQ(offsetof(spooler::SurucuKaydi8, dwPrinterDriverAttributes), 168u);
  EXPECT_EQ(sizeof(spooler::YaziciKaydi2), 136u);
  EXPECT_EQ(offsetof(spooler::YaziciKaydi2, pPrinterName), 8u);
  EXPECT_EQ(offsetof(spooler::YaziciKaydi2, Attributes), 104u);
  EXPECT_EQ(offsetof(spooler::YaziciKaydi2, Status), 124u);
  EXPECT_EQ(offsetof(spooler::YaziciKaydi2, cJobs), 128u);
}

TEST(IsiSor, ReadsAJobAndItsPrinterOnTheFakeSpooler) {
  SahteSpooler sahte;
  sahte.yazicilariAyarla({"Depo", "Ofis"});
  mesajlariKur(sahte);
  const auto sonuc = hamGonder("Depo", "^XA^XZ", sahte.tablo());
  ASSERT_EQ(sonuc.is, 1u);
  sahte.yaziciDurumuAyarla("Depo", yzb::cevrimdisi, 0, 1);
  sahte.kayitlariSil();

  std::string hata;
  // A finished job the fake dropped, like Windows: gone, printer state read.
  auto g = isiSor("Depo", 1, sahte.tablo(), &hata);
  ASSERT_TRUE(g) << hata;
  EXPECT_FALSE(g->isBayraklari);
  EXPECT_EQ(g->yaziciBayraklari, yzb::cevrimdisi);
  EXPECT_EQ(sahte.cagriMetinleri(),
            (vector<string>{"OpenPrinterW(\"Depo\", null)", "GetJobW(h2, 1, 1, null, 0)",
                            "GetPrinterW(h2, 2, null, 0)", "GetPrinterW(h2, 2, tampon, 146)",
                            "ClosePrinter(h2)"}));
  EXPECT_EQ(sahte.acikTutamaclar(), 0);

  sahte.isDurumuAyarla(1, isb::basiliyor | isb::kagitBitti);
  g = isiSor("Depo", 1, sahte.tablo(), &hata);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->isBayraklari, isb::basiliyor | isb::kagitBitti);

  // A printer removed since: its jobs are gone with it.
  g = isiSor("Yok", 1, sahte.tablo(), &hata);
  ASSERT_TRUE(g);
  EXPECT_FALSE(g->isBayraklari);

  // Any other failure is the failing call's text; the handle is closed.
  sahte.basarisizOlsun("GetJobW", kodErisim);
  EXPECT_FALSE(isiSor("Depo", 1, sahte.tablo(), &hata));
  EXPECT_EQ(hata, "GetJob başarısız (Access is denied.)");
  sahte.basarisizOlsun("OpenPrinterW", kodErisim);
  EXPECT_FALSE(isiSor("Depo", 1, sahte.tablo(), &hata));
  EXPECT_EQ(hata, "OpenPrinter başarısız (Access is denied.)");
  EXPECT_EQ(sahte.acikTutamaclar(), 0);
}

TEST(YaziciBilgileri, GivesEveryPrinterWithItsStateInOneListing) {
  SahteSpooler sahte;
  sahte.yaziciKayitlariniAyarla({u"Ofis", std::nullopt, u"ZDesigner \u0130"});
  sahte.yaziciDurumuAyarla("Ofis", yzb::duraklatildi, 0, 2);
  sahte.yaziciDurumuAyarla("ZDesigner \xC4\xB0", yzb::cevrimdisi, yzb::cevrimdisiCalis, 0);
  const auto liste = yaziciBilgileri(sahte.tablo());
  ASSERT_EQ(liste.size(), 2u);
  EXPECT_EQ(liste[0].ad, "Ofis");
  EXPECT_EQ(liste[0].bayraklar, yzb::duraklatildi);
  EXPECT_EQ(liste[0].isSayisi, 2u);
  EXPECT_EQ(liste[1].ad, "ZDesigner \xC4\xB0");
  EXPECT_EQ(liste[1].bayraklar, yzb::cevrimdisi);
  EXPECT_EQ(liste[1].nitelikler, yzb::cevrimdisiCalis);
  const auto cagrilar = sahte.cagriMetinleri();
  ASSERT_EQ(cagrilar.size(), 2u);
  EXPECT_EQ(cagrilar[0], "EnumPrintersW(6, null, 2, null, 0)");

  sahte.basarisizOlsun("EnumPrintersW", kodErisim);
  EXPECT_TRUE(yaziciBilgileri(sahte.tablo()).empty());
}

}  // namespace
