// What the printing core relies on from a spooler, checked on every spooler
// this machine can run: the scripted fake, and the platform's own spooler
// (our CUPS layer on Linux, winspool.drv under Wine, which prints through
// CUPS too) against the private CUPS server of the test fixture. That server
// has three raw queues to a virtual label printer that stores every job it
// receives as a file in TVR_SANAL_YAZICI_ISLERI.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

#include "sanal_yazici_destek.h"
#include "spooler_sahte.h"
#include "is_durumu.h"
#include "utf16.h"
#include "yazici_windows.h"

namespace {

using std::string;
using std::vector;

const vector<string> kuyruklar = {"Depo_Etiket", "Ofis_Lazer", "ZDesigner_GK420t"};
const string sistemVarsayilani = "Ofis_Lazer";

string ortam(const char* ad) {
  const char* d = std::getenv(ad);
  return d ? d : "";
}

struct Uygulama {
  const char* ad;
  bool sahte;
};

class Sozlesme : public testing::TestWithParam<Uygulama> {
 protected:
  void SetUp() override {
    if (GetParam().sahte) {
      sahte_ = std::make_unique<SahteSpooler>();
      sahte_->yazicilariAyarla(kuyruklar);
      sahte_->varsayilaniAyarla(sistemVarsayilani);
      sahte_->mesajAyarla(spooler::hata::gecersizYaziciAdi, "The printer name is invalid.");
      tablo_ = &sahte_->tablo();
    } else {
      if (ortam("CUPS_SERVER").empty())
        GTEST_SKIP() << "CUPS_SERVER is not set: no private CUPS server";
      isKlasoru_ = ortam("TVR_SANAL_YAZICI_ISLERI");
      ASSERT_FALSE(isKlasoru_.empty())
          << "TVR_SANAL_YAZICI_ISLERI must name the virtual printer's job folder";
      tablo_ = &spooler::sistem();
    }
  }

  const spooler::Tablo& t() const { return *tablo_; }

  vector<string> isler() const {
    if (sahte_) {
      vector<string> b;
      // A document SetJobW removed never reaches the printer.
      for (auto& is : sahte_->isler())
        if (!is.silindi) b.push_back(is.bayt);
      return b;
    }
    return sanal_yazici::isler(isKlasoru_);
  }

  int varisSayisi(const string& bayt, int beklenen = 1) const {
    return sanal_yazici::varisSayisi([this] { return isler(); }, bayt, beklenen);
  }

  std::unique_ptr<SahteSpooler> sahte_;
  const spooler::Tablo* tablo_ = nullptr;
  string isKlasoru_;
};

TEST_P(Sozlesme, ListsThePrintersAndTheDefault) {
  auto liste = yazicilar(t());
  std::sort(liste.begin(), liste.end());
  EXPECT_EQ(liste, kuyruklar);
  EXPECT_EQ(varsayilanYazici(t()), "ZDesigner_GK420t");
}

TEST_P(Sozlesme, TheListIsSizedWithTwoCalls) {
  spooler::DWORD gereken = 0, donen = 0;
  EXPECT_EQ(t().EnumPrintersW(6, nullptr, 4, nullptr, 0, &gereken, &donen), 0);
  EXPECT_EQ(t().sonHata(), spooler::hata::tamponYetersiz);
  ASSERT_GE(gereken, kuyruklar.size() * sizeof(spooler::YaziciKaydi4));

  auto tampon = std::make_unique<std::uint8_t[]>(gereken);
  // One byte short is "too small", with no records.
  spooler::DWORD kisa = gereken - 1;
  EXPECT_EQ(t().EnumPrintersW(6, nullptr, 4, tampon.get(), kisa, &kisa, &donen), 0);
  EXPECT_EQ(t().sonHata(), spooler::hata::tamponYetersiz);
  EXPECT_EQ(donen, 0u);

  ASSERT_NE(t().EnumPrintersW(6, nullptr, 4, tampon.get(), gereken, &gereken, &donen), 0);
  ASSERT_EQ(donen, kuyruklar.size());
  // Records at the start, the names they point to inside the same buffer.
  for (spooler::DWORD i = 0; i < donen; ++i) {
    spooler::YaziciKaydi4 kayit;
    std::memcpy(&kayit, tampon.get() + i * sizeof kayit, sizeof kayit);
    ASSERT_NE(kayit.pPrinterName, nullptr);
    auto* p = reinterpret_cast<std::uint8_t*>(kayit.pPrinterName);
    EXPECT_GE(p, tampon.get() + donen * sizeof kayit);
    EXPECT_LT(p, tampon.get() + gereken);
  }
}

TEST_P(Sozlesme, GivesTheSystemDefaultByTheSizeProtocol) {
  spooler::DWORD boyut = 0;
  EXPECT_EQ(t().GetDefaultPrinterW(nullptr, &boyut), 0);
  ASSERT_EQ(boyut, sistemVarsayilani.size() + 1);
  auto tampon = std::make_unique<char16_t[]>(boyut);
  ASSERT_NE(t().GetDefaultPrinterW(tampon.get(), &boyut), 0);
  EXPECT_EQ(u8(tampon.get(), boyut), sistemVarsayilani);
}

TEST_P(Sozlesme, ARawJobReachesThePrinterByteForByte) {
  const string etiket = sanal_yazici::essizEtiket(
      "^FO20,20^A0N,30,30^FD\xC4\xB0stanbul \xC5\x9F"
      "ube \xE2\x82\xAC 100^FS\r\n");
  auto sonuc = hamGonder("Depo_Etiket", etiket, t());
  ASSERT_EQ(sonuc.hata, std::nullopt);
  EXPECT_EQ(sonuc.hedef, "yazici");
  EXPECT_EQ(varisSayisi(etiket), 1);
}

TEST_P(Sozlesme, GivesTheJobsNumberAndThatItWasSent) {
  const string etiket = sanal_yazici::essizEtiket("^FDdurum^FS");
  auto sonuc = hamGonder("Depo_Etiket", etiket, t());
  ASSERT_EQ(sonuc.hata, std::nullopt);
  ASSERT_GT(sonuc.is, 0u);
  EXPECT_EQ(varisSayisi(etiket), 1);
  // Once the printer has the bytes, the spooler says so: a finished job
  // (CUPS) or one that left the queue without an error seen (Windows).
  IsDurumu durum = IsDurumu::kuyrukta;
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < son) {
    std::string hata;
    auto g = isiSor("Depo_Etiket", sonuc.is, t(), &hata);
    ASSERT_TRUE(g) << hata;
    durum = isDurumu(g->isBayraklari, g->yaziciBayraklari, g->yaziciNitelikleri, durum,
                     t().bitenIsleriTutar);
    if (durum == IsDurumu::gonderildi) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(durumAdi(durum), "gonderildi");

  // A number the spooler never gave names no job.
  std::string hata;
  auto g = isiSor("Depo_Etiket", 0x7FFFFFF0, t(), &hata);
  ASSERT_TRUE(g) << hata;
  EXPECT_EQ(g->isBayraklari, std::nullopt);
}

TEST_P(Sozlesme, ListsThePrintersWithTheirStatesInOneListing) {
  auto liste = yaziciBilgileri(t());
  vector<string> adlar;
  for (auto& y : liste) {
    adlar.push_back(y.ad);
    // Idle queues of a running printer: nothing is wrong with them.
    EXPECT_TRUE(nedenler(0, y.bayraklar, y.nitelikler).empty()) << y.ad << " " << y.bayraklar;
    EXPECT_NE(yaziciDurumu(y.bayraklar, y.nitelikler, y.isSayisi), "hata") << y.ad;
  }
  std::sort(adlar.begin(), adlar.end());
  EXPECT_EQ(adlar, kuyruklar);
}

TEST_P(Sozlesme, ConcurrentJobsArriveEachOnItsOwn) {
  constexpr int isSayisi = 6;
  vector<string> etiketler;
  for (int i = 0; i < isSayisi; ++i)
    etiketler.push_back(sanal_yazici::essizEtiket("^FDis " + std::to_string(i) + "^FS"));
  vector<std::optional<string>> hatalar(isSayisi);
  vector<std::thread> isParcaciklari;
  for (int i = 0; i < isSayisi; ++i)
    isParcaciklari.emplace_back(
        [&, i] { hatalar[i] = hamGonder(kuyruklar[i % 3], etiketler[i], t()).hata; });
  for (auto& p : isParcaciklari) p.join();
  for (int i = 0; i < isSayisi; ++i) {
    EXPECT_EQ(hatalar[i], std::nullopt) << i;
    EXPECT_EQ(varisSayisi(etiketler[i]), 1) << i;
  }
}

TEST_P(Sozlesme, AnUnknownPrinterIsError1801) {
  auto ad = u16("Boyle_Bir_Yazici_Yok");
  spooler::HANDLE h = nullptr;
  EXPECT_EQ(t().OpenPrinterW(ad.get(), &h, nullptr), 0);
  EXPECT_EQ(t().sonHata(), spooler::hata::gecersizYaziciAdi);

  auto sonuc = hamGonder("Boyle_Bir_Yazici_Yok", "^XA^XZ", t());
  EXPECT_EQ(sonuc.hata,
            "OpenPrinter başarısız (" + t().hataMetni(spooler::hata::gecersizYaziciAdi) + ")");
  EXPECT_EQ(sonuc.hedef, "");
}

TEST_P(Sozlesme, CodeZeroGivesNoReason) {
  // The code a failed call leaves when it gives no reason: never the
  // system's "success" text for it.
  EXPECT_EQ(t().hataMetni(0), "sistem bir neden bildirmedi");
  EXPECT_NE(t().hataMetni(spooler::hata::gecersizYaziciAdi), "sistem bir neden bildirmedi");
}

TEST_P(Sozlesme, ANameCarryingANulIsRefusedAsAnInvalidPrinterName) {
  // Passed on as a null name, winspool's OpenPrinterW would open the local
  // print server: every table refuses a null name ...
  spooler::HANDLE h = nullptr;
  EXPECT_EQ(t().OpenPrinterW(nullptr, &h, nullptr), 0);
  EXPECT_EQ(t().sonHata(), spooler::hata::gecersizYaziciAdi);
  EXPECT_EQ(h, nullptr);
  // ... and hamGonder refuses the name before any spooler call.
  const string etiket = sanal_yazici::essizEtiket("^FDnul^FS");
  for (const string& ad :
       {string("Depo_Etiket\0", 12), string("\0", 1), string("Depo\0_Etiket", 12)}) {
    if (sahte_) sahte_->kayitlariSil();
    auto sonuc = hamGonder(ad, etiket, t());
    EXPECT_EQ(sonuc.hata,
              "OpenPrinter başarısız (" + t().hataMetni(spooler::hata::gecersizYaziciAdi) + ")")
        << ad.size();
    EXPECT_EQ(sonuc.hedef, "");
    if (sahte_) {
      EXPECT_TRUE(sahte_->cagrilar().empty());
    }
  }
  // The same label to a real queue arrives once: had any of the three been
  // printed, it would have arrived before it.
  ASSERT_EQ(hamGonder("Depo_Etiket", etiket, t()).hata, std::nullopt);
  EXPECT_EQ(varisSayisi(etiket), 1);
}

TEST_P(Sozlesme, ADataTypeOtherThanRawIsError1804) {
  if (!GetParam().sahte && sanal_yazici::windowsYapisi)
    GTEST_SKIP() << "winspool.drv under Wine starts a document of any data type";
  auto ad = u16("Depo_Etiket");
  spooler::HANDLE h = nullptr;
  ASSERT_NE(t().OpenPrinterW(ad.get(), &h, nullptr), 0);
  auto belge = u16("Tavrinel etiket");
  auto tur = u16("TAVRINEL_BOYLE_TUR_YOK");
  spooler::BelgeKaydi1 kayit{belge.get(), nullptr, tur.get()};
  EXPECT_EQ(t().StartDocPrinterW(h, 1, reinterpret_cast<std::uint8_t*>(&kayit)), 0u);
  EXPECT_EQ(t().sonHata(), spooler::hata::gecersizVeriTuru);
  EXPECT_NE(t().ClosePrinter(h), 0);
}

TEST_P(Sozlesme, AJobNotInTheQueueCannotBeDeleted) {
  auto ad = u16("Depo_Etiket");
  spooler::HANDLE h = nullptr;
  ASSERT_NE(t().OpenPrinterW(ad.get(), &h, nullptr), 0);
  EXPECT_EQ(t().SetJobW(h, 0x7FFFFFF0, 0, nullptr, spooler::isSil), 0);
  // Wine's winspool.drv refuses it without setting the last error; Windows
  // and our layers say "invalid parameter", as GetJobW does.
  const bool wine = !GetParam().sahte && sanal_yazici::windowsYapisi;
  if (!wine) EXPECT_EQ(t().sonHata(), spooler::hata::gecersizParametre);
  EXPECT_NE(t().ClosePrinter(h), 0);
  const auto red = isiIptalEt("Depo_Etiket", 0x7FFFFFF0, t());
  ASSERT_TRUE(red);
  if (wine)
    EXPECT_TRUE(red->starts_with("SetJob başarısız (")) << *red;
  else
    EXPECT_EQ(*red, "SetJob başarısız (" + t().hataMetni(spooler::hata::gecersizParametre) + ")");
  EXPECT_EQ(isiIptalEt("Boyle_Bir_Yazici_Yok", 1, t()),
            "OpenPrinter başarısız (" + t().hataMetni(spooler::hata::gecersizYaziciAdi) + ")");
}

TEST_P(Sozlesme, AJobInAPausedQueueIsDeletedAndNeverPrinted) {
  if (!GetParam().sahte && sanal_yazici::windowsYapisi)
    GTEST_SKIP() << "Wine's spooler hands a job to CUPS at EndDocPrinter and no longer knows it";
  const string etiket = sanal_yazici::essizEtiket("^FDsilinecek^FS");
  const string sonraki = sanal_yazici::essizEtiket("^FDsonraki^FS");
  // The queue stopped, as a paused printer holds its jobs.
  const auto kuyruk = [this](bool acik) {
    if (sahte_) return;
    const string komut = string(acik ? "cupsenable" : "cupsdisable") + " Depo_Etiket";
    ASSERT_EQ(std::system(komut.c_str()), 0) << komut;
  };
  kuyruk(false);
  struct Acilis {
    std::function<void()> ac;
    ~Acilis() { ac(); }
  } acilis{[this] {
    if (!sahte_) std::system("cupsenable Depo_Etiket");  // whatever happened below
  }};
  auto sonuc = hamGonder("Depo_Etiket", etiket, t());
  if (sahte_) sahte_->isDurumuAyarla(sonuc.is, spooler::is::duraklatildi);
  ASSERT_EQ(sonuc.hata, std::nullopt);
  std::string hata;
  auto once = isiSor("Depo_Etiket", sonuc.is, t(), &hata);
  ASSERT_TRUE(once) << hata;
  EXPECT_NE(once->isBayraklari, std::nullopt);

  EXPECT_EQ(isiIptalEt("Depo_Etiket", sonuc.is, t()), std::nullopt);
  auto sonra = isiSor("Depo_Etiket", sonuc.is, t(), &hata);
  ASSERT_TRUE(sonra) << hata;
  // Gone from the queue (Windows), or kept as cancelled (CUPS).
  EXPECT_EQ(isDurumu(sonra->isBayraklari, 0, 0, IsDurumu::iptal, t().bitenIsleriTutar),
            IsDurumu::iptal);
  // Twice is a job no longer in the queue.
  EXPECT_NE(isiIptalEt("Depo_Etiket", sonuc.is, t()), std::nullopt);

  kuyruk(true);
  // The next job of the queue arrives; the cancelled one, which would have
  // come before it, never does.
  ASSERT_EQ(hamGonder("Depo_Etiket", sonraki, t()).hata, std::nullopt);
  EXPECT_EQ(varisSayisi(sonraki), 1);
  EXPECT_EQ(varisSayisi(etiket, 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Spoolerlar, Sozlesme,
                         testing::Values(Uygulama{"sahte", true}, Uygulama{"sistem", false}),
                         [](const auto& bilgi) { return string(bilgi.param.ad); });

}  // namespace
