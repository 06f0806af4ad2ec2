// Our CUPS layer beyond the shared contract: how it fails when there is no
// server, how it treats misuse of its entry points, and how a document is
// streamed. Tests that need the private CUPS server of the test fixture skip
// when CUPS_SERVER is not set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "asili_spooler_test_yardimcisi.h"
#include "sanal_yazici_destek.h"
#include "log.h"
#include "log_yakalayici.h"
#include "spooler.h"
#include "spooler_cups.h"
#include "utf16.h"
#include "yazici_windows.h"

namespace {

using std::string;
namespace hata = spooler::hata;

// Each test calls the layer through this one table and reads sonHata() straight after the call it
// judges, before another call can replace the code.
const spooler::Tablo& s = spooler::sistem();

// An unset variable and an empty one both come back as "", so a caller that must tell them apart
// has to ask getenv itself, as sunucuyla does.
string ortam(const char* ad) {
  const char* d = std::getenv(ad);
  return d ? d : "";
}

/// Runs `is` on a new thread that sees CUPS_SERVER as `sunucu`: libcups
/// reads the variable once per thread.
void sunucuyla(const string& sunucu, const std::function<void()>& is) {
  // The old value is copied first, because the pointer getenv returns need not survive the setenv
  // below.
  string eski = ortam("CUPS_SERVER");
  bool vardi = std::getenv("CUPS_SERVER") != nullptr;
  setenv("CUPS_SERVER", sunucu.c_str(), 1);
  // Joining at once keeps the variable in place until `is` has returned, and lets `is` capture the
  // caller's locals by reference.
  std::thread(is).join();
  if (vardi)
    setenv("CUPS_SERVER", eski.c_str(), 1);
  else
    unsetenv("CUPS_SERVER");
}

TEST(CupsKatmani, WithoutAServerNothingIsListedAndCallsSayTheServerIsUnreachable) {
  // One address is a socket path that does not exist, the other a TCP port on the loopback
  // address. Both must end in the same code and the same text.
  for (string sunucu : {"/nonexistent/tavrinel/cups.sock", "127.0.0.1:1"}) {
    SCOPED_TRACE(sunucu);
    sunucuyla(sunucu, [] {
      EXPECT_EQ(yazicilar(s), std::vector<string>{});
      EXPECT_EQ(varsayilanYazici(s), "");

      spooler::DWORD gereken = 0, donen = 0;
      // With no buffer this looks like the usual question for the size. The code sunucuYok and a
      // needed size of 0 show that the call failed before there was anything to measure.
      EXPECT_EQ(s.EnumPrintersW(6, nullptr, 4, nullptr, 0, &gereken, &donen), 0);
      EXPECT_EQ(s.sonHata(), hata::sunucuYok);
      EXPECT_EQ(gereken, 0u);

      auto sonuc = hamGonder("ZDesigner_GK420t", "^XA^XZ", s);
      EXPECT_EQ(sonuc.hata, "OpenPrinter başarısız (The print server (CUPS) is not reachable.)");
    });
  }
}

TEST(CupsKatmani, AServerThatHangsUpDoesNotKillTheProcess) {
  // A server that accepts and hangs up at once: writing the request then
  // raises SIGPIPE, which must not end the agent.
  string yol = "/tmp/tavrinel-kapatan-" + std::to_string(getpid()) + ".sock";
  // bind fails if the path exists, so a socket file left under the same process number has to go
  // first.
  unlink(yol.c_str());
  int dinleyici = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(dinleyici, 0);
  sockaddr_un adres{};
  adres.sun_family = AF_UNIX;
  // adres starts zeroed and at most size - 1 bytes are copied, so the path stays NUL-terminated
  // even if it were cut.
  std::strncpy(adres.sun_path, yol.c_str(), sizeof adres.sun_path - 1);
  ASSERT_EQ(bind(dinleyici, reinterpret_cast<sockaddr*>(&adres), sizeof adres), 0);
  ASSERT_EQ(listen(dinleyici, 16), 0);
  std::atomic<bool> bitti = false;
  std::thread kapatan([&] {
    while (!bitti) {
      // The 50 ms limit lets the loop look at bitti again. A bare accept would block once the
      // clients are gone, and the join below would never return.
      pollfd p{dinleyici, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) close(accept(dinleyici, nullptr, nullptr));
    }
  });
  sunucuyla(yol, [] {
    EXPECT_EQ(yazicilar(s), std::vector<string>{});
    auto sonuc = hamGonder("ZDesigner_GK420t", "^XA^XZ", s);
    EXPECT_TRUE(sonuc.hata) << "the job cannot have been printed";
  });
  // The thread uses dinleyici until it is joined, so the socket is closed only after that.
  bitti = true;
  kapatan.join();
  close(dinleyici);
  unlink(yol.c_str());
}

namespace yzb = spooler::yazici;
namespace isb = spooler::is;

TEST(CupsDurumlari, PrinterReasonsBecomeWindowsFlags) {
  LogYakalayici log;
  // The order of the rows matters: the log lines are checked by index below. Four lookups meet a
  // word without a flag of its own, but fuser-over-temp-error comes twice, so three lines are
  // expected.
  const std::pair<const char*, spooler::DWORD> durumlar[] = {
      {"none", 0},
      {"offline-report", yzb::cevrimdisi},
      {"connecting-to-device", yzb::cevrimdisi},
      {"media-empty-error", yzb::kagitBitti},
      {"media-needed", yzb::kagitBitti},
      {"door-open-error", yzb::kapakAcik},
      {"cover-open-warning", yzb::kapakAcik},
      {"media-jam-error", yzb::kagitSikisti},
      {"marker-supply-empty-error", yzb::seritBitti},
      {"paused", yzb::duraklatildi},
      {"cups-waiting-for-job-completed", 0},
      // Words we have none for: an error unless only a warning or a report.
      {"marker-supply-low-warning", 0},
      {"spool-area-full", yzb::hata},
      {"fuser-over-temp-error", yzb::hata},
      {"fuser-over-temp-error", yzb::hata},
  };
  for (const auto& [anahtar, bayrak] : durumlar)
    EXPECT_EQ(cupsNedenBayragi(anahtar), bayrak) << anahtar;
  log.birak();
  const std::vector<string> loglar = log.satirlar();
  // Each unknown keyword reaches the log once.
  ASSERT_EQ(loglar.size(), 3u);
  EXPECT_NE(loglar[0].find("bilinmeyen yazici durumu: marker-supply-low-warning"), string::npos);
  EXPECT_NE(loglar[1].find("spool-area-full"), string::npos);
  EXPECT_NE(loglar[2].find("fuser-over-temp-error"), string::npos);

  EXPECT_EQ(cupsYaziciBayraklari(3, {"none"}, true), 0u);
  EXPECT_EQ(cupsYaziciBayraklari(4, {}, true), yzb::basiyor);
  EXPECT_EQ(cupsYaziciBayraklari(5, {"paused"}, true), yzb::duraklatildi);
  // The flags add up and none hides another: state 4 gives basiyor, the two reasons give
  // cevrimdisi and kagitBitti, and refusing jobs gives kullanilamaz.
  EXPECT_EQ(cupsYaziciBayraklari(4, {"offline-report", "media-empty-error"}, false),
            yzb::basiyor | yzb::cevrimdisi | yzb::kagitBitti | yzb::kullanilamaz);
}

TEST(CupsDurumlari, JobStatesBecomeWindowsFlags) {
  // The rows cover each state from 3 to 9. States 7 and 8 share one flag, while 9 sets two at
  // once, so a reader may test either bit.
  const std::pair<int, spooler::DWORD> durumlar[] = {
      {3, 0},
      {4, isb::duraklatildi},
      {5, isb::basiliyor},
      {6, isb::hata},
      {7, isb::silindi},
      {8, isb::silindi},
      {9, isb::basildi | isb::tamamlandi},
  };
  for (const auto& [durum, bayrak] : durumlar) EXPECT_EQ(cupsIsBayraklari(durum), bayrak) << durum;
}

TEST(CupsKatmani, EveryCodeTheLayerSetsHasATextAndOthersTheirNumber) {
  for (spooler::DWORD kod :
       {hata::dosyaBulunamadi, hata::erisimEngellendi, hata::gecersizTutucu, hata::yazmaHatasi,
        hata::desteklenmiyor, hata::gecersizParametre, hata::tamponYetersiz, hata::gecersizDuzey,
        hata::sunucuYok, hata::gecersizYaziciAdi, hata::gecersizVeriTuru, hata::belgeBaslamadi,
        spooler::DWORD{126} /* libcups could not be loaded */}) {
    string m = s.hataMetni(kod);
    EXPECT_FALSE(m.empty()) << kod;
    // rfind with position 0 looks only at the start of the text, so a result other than 0 means
    // that the code did not fall back to its bare number.
    EXPECT_NE(m.rfind("winapi error #", 0), 0u) << kod;
  }
  EXPECT_EQ(s.hataMetni(4242), "winapi error #4242");
}

// Fixture for the tests that need a live CUPS server. It opens printers, starts documents and
// counts what arrived in the folder of the virtual printer.
class CupsSunucusu : public testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so the bodies may take a server for
    // granted. An empty CUPS_SERVER counts as unset.
    if (ortam("CUPS_SERVER").empty())
      GTEST_SKIP() << "CUPS_SERVER is not set: no private CUPS server";
    isKlasoru_ = ortam("TVR_SANAL_YAZICI_ISLERI");
  }

  // Opens a printer and gives the handle to the caller, who must close it. A failed open is
  // recorded, but the test goes on with whatever is in h.
  spooler::HANDLE ac(const char* ad = "Depo_Etiket") {
    auto a = u16(ad);
    spooler::HANDLE h = nullptr;
    EXPECT_NE(s.OpenPrinterW(a.get(), &h, nullptr), 0) << ad;
    return h;
  }

  spooler::DWORD belgeBaslat(spooler::HANDLE h, const char16_t* tur = u"RAW",
                             spooler::DWORD seviye = 1, const char16_t* cikti = nullptr) {
    // The record takes writable pointers, hence the local copies, which live until the call has
    // returned. A null tur or cikti is passed on as null and not as an empty string, since a
    // missing data type has a meaning of its own.
    std::u16string ad = u"Tavrinel etiket", t = tur ? tur : u"", c = cikti ? cikti : u"";
    spooler::BelgeKaydi1 kayit{ad.data(), cikti ? c.data() : nullptr, tur ? t.data() : nullptr};
    return s.StartDocPrinterW(h, seviye, reinterpret_cast<std::uint8_t*>(&kayit));
  }

  int varisSayisi(const string& bayt) {
    // The helper gets a function and not a finished list, so it can read the folder anew whenever
    // it needs the current jobs.
    return sanal_yazici::varisSayisi([this] { return sanal_yazici::isler(isKlasoru_); }, bayt);
  }

  string isKlasoru_;
};

TEST_F(CupsSunucusu, TheDefaultPrinterFollowsTheSizeProtocol) {
  char16_t kisa[5];
  // The size goes in as the room in characters and comes back as the room needed: 5 in, 11 out,
  // for ten letters and the NUL.
  spooler::DWORD boyut = 5;
  EXPECT_EQ(s.GetDefaultPrinterW(kisa, &boyut), 0);
  EXPECT_EQ(s.sonHata(), hata::tamponYetersiz);
  EXPECT_EQ(boyut, 11u);  // "Ofis_Lazer" and its NUL
  // Without a place for the size the call cannot even answer the size question, so this is a bad
  // parameter and not a short buffer.
  EXPECT_EQ(s.GetDefaultPrinterW(nullptr, nullptr), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizParametre);
}

TEST_F(CupsSunucusu, RefusesListingsItCannotGive) {
  spooler::DWORD gereken = 0, donen = 0;
  EXPECT_EQ(s.EnumPrintersW(6, nullptr, 1, nullptr, 0, &gereken, &donen), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizDuzey);
  // The level is valid here; the missing pointer for the needed size is what gets refused.
  EXPECT_EQ(s.EnumPrintersW(6, nullptr, 4, nullptr, 0, nullptr, &donen), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizParametre);
}

TEST_F(CupsSunucusu, RefusesEachMisuseWithItsCode) {
  struct Durum {
    const char* ad;
    // The lambdas turn each result into a DWORD, so that calls giving a success flag and
    // StartDocPrinterW, which gives a job number, fit one table. 0 means failure for both.
    std::function<spooler::DWORD(spooler::HANDLE)> cagri;  // result of the call
    spooler::DWORD kod;
  };
  spooler::DWORD yazilan = 0;
  // WritePrinter takes a pointer to writable bytes, hence an array. The length 6 given below
  // leaves out the NUL.
  char bayt[] = "^XA^XZ";
  const std::vector<Durum> durumlar = {
      {"StartPagePrinter belgesiz", [](auto h) { return spooler::DWORD(s.StartPagePrinter(h)); },
       hata::belgeBaslamadi},
      {"WritePrinter belgesiz",
       [&](auto h) { return spooler::DWORD(s.WritePrinter(h, bayt, 6, &yazilan)); },
       hata::belgeBaslamadi},
      {"EndPagePrinter belgesiz", [](auto h) { return spooler::DWORD(s.EndPagePrinter(h)); },
       hata::belgeBaslamadi},
      {"EndDocPrinter belgesiz", [](auto h) { return spooler::DWORD(s.EndDocPrinter(h)); },
       hata::belgeBaslamadi},
      {"StartDocPrinterW duzey 2", [this](auto h) { return belgeBaslat(h, u"RAW", 2); },
       hata::gecersizDuzey},
      {"StartDocPrinterW kayitsiz", [](auto h) { return s.StartDocPrinterW(h, 1, nullptr); },
       hata::gecersizParametre},
      {"StartDocPrinterW cikti dosyasi",
       [this](auto h) { return belgeBaslat(h, u"RAW", 1, u"C:\\etiket.prn"); },
       hata::desteklenmiyor},
      {"StartDocPrinterW TEXT", [this](auto h) { return belgeBaslat(h, u"TEXT"); },
       hata::gecersizVeriTuru},
  };
  for (auto& d : durumlar) {
    SCOPED_TRACE(d.ad);
    // Each row gets a fresh handle, so no state left by one misuse can colour the next.
    spooler::HANDLE h = ac();
    EXPECT_EQ(d.cagri(h), 0u);
    EXPECT_EQ(s.sonHata(), d.kod);
    EXPECT_NE(s.ClosePrinter(h), 0);
    // The handle is gone once closed.
    EXPECT_EQ(d.cagri(h), 0u);
    // The same misuse now yields another code, so the handle has to be checked before the level,
    // the record, the data type and the state of the document.
    EXPECT_EQ(s.sonHata(), hata::gecersizTutucu);
  }
  EXPECT_EQ(s.ClosePrinter(nullptr), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizTutucu);
}

TEST_F(CupsSunucusu, APrinterWithAnInvalidNameDoesNotOpen) {
  // An empty name, a name with a space, one with a slash and a well-formed but unknown one all
  // give the same code; so does a null name below.
  for (const char* ad : {"", "Depo Etiket", "Depo_Etiket/x", "Yok_Boyle"}) {
    auto a = u16(ad);
    spooler::HANDLE h = nullptr;
    EXPECT_EQ(s.OpenPrinterW(a.get(), &h, nullptr), 0) << ad;
    EXPECT_EQ(s.sonHata(), hata::gecersizYaziciAdi) << ad;
  }
  spooler::HANDLE h = nullptr;
  EXPECT_EQ(s.OpenPrinterW(nullptr, &h, nullptr), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizYaziciAdi);
}

/// "GetConfigInfo" on the port handle of a queue's device URI: what
/// XcvDataW gives back (ok false: the monitor's "not supported").
struct PortCevabi {
  bool ok = false;
  std::string makine;
  spooler::DWORD port = 0, protokol = 0;
  // Comparing all fields lets a refusal be written as {} in the table, and a refused answer that
  // still carried a host or port would not match it.
  bool operator==(const PortCevabi&) const = default;
};

PortCevabi portunAyari(const std::string& uri) {
  std::u16string ad(spooler::xcvPortOnEki);
  // Each byte is widened through unsigned char; a plain char may be signed, and a byte above 0x7F
  // would then become a wrong character. Percent escapes pass through as they stand.
  for (char c : uri) ad += char16_t(static_cast<unsigned char>(c));
  spooler::HANDLE h = nullptr;
  EXPECT_NE(s.OpenPrinterW(ad.data(), &h, nullptr), 0) << uri;
  spooler::AyarBilgisi1 girdi{};
  girdi.dwVersion = 1;
  spooler::PortVerisi1 p{};
  // durum starts at a non-zero value, so a zero found in it later can only have been written by
  // the call.
  spooler::DWORD gereken = 0, durum = 99;
  // Two results are kept apart: the return value says that the exchange took place, durum what the
  // monitor answered. A URI without settings therefore still returns non-zero here.
  EXPECT_NE(s.XcvDataW(h, u"GetConfigInfo", reinterpret_cast<std::uint8_t*>(&girdi), sizeof girdi,
                       reinterpret_cast<std::uint8_t*>(&p), sizeof p, &gereken, &durum),
            0)
      << uri;
  // A port handle is no printer handle.
  spooler::DWORD g = 0;
  EXPECT_EQ(s.GetPrinterW(h, 2, nullptr, 0, &g), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizTutucu);
  // The handle is closed before the answer is judged, so both ways out below leave nothing open.
  EXPECT_NE(s.ClosePrinter(h), 0);
  if (durum != hata::yok) {
    EXPECT_EQ(durum, hata::desteklenmiyor) << uri;
    return {};
  }
  EXPECT_EQ(gereken, sizeof p);
  // The array's own size goes along as the limit for reading the host name.
  return {true, u8(p.sztHostAddress, std::size(p.sztHostAddress)), p.dwPortNumber, p.dwProtocol};
}

TEST(CupsKatmani, ThePortsSettingsComeFromTheDeviceUri) {
  // No server is needed: the port handle holds the URI alone.
  const std::pair<const char*, PortCevabi> durumlar[] = {
      {"socket://127.0.0.1:9100", {true, "127.0.0.1", 9100, spooler::hamTcp}},
      {"socket://10.0.0.5", {true, "10.0.0.5", 9100, spooler::hamTcp}},
      {"socket://etiket-1.depo.local:6101/?waiteof=false",
       {true, "etiket-1.depo.local", 6101, spooler::hamTcp}},
      {"ipp://10.0.0.5/ipp/print", {}},
      {"usb://Zebra%20Technologies/ZTC%20ZD420", {}},
      {"socket://", {}},
      {"", {}},
  };
  for (const auto& [uri, beklenen] : durumlar) EXPECT_EQ(portunAyari(uri), beklenen) << uri;
  // Another exchange than "GetConfigInfo" is not supported; a printer
  // handle is no port handle.
  std::u16string ad(spooler::xcvPortOnEki);
  ad += u"socket://127.0.0.1:9100";
  spooler::HANDLE h = nullptr;
  ASSERT_NE(s.OpenPrinterW(ad.data(), &h, nullptr), 0);
  spooler::DWORD gereken = 0, durum = 0;
  EXPECT_NE(s.XcvDataW(h, u"AddPort", nullptr, 0, nullptr, 0, &gereken, &durum), 0);
  EXPECT_EQ(durum, hata::desteklenmiyor);
  EXPECT_NE(s.ClosePrinter(h), 0);
  // A closed handle fails the call itself, with 0 returned and the code in sonHata(), whereas the
  // unsupported exchange above succeeded and put its code in durum.
  EXPECT_EQ(s.XcvDataW(h, u"GetConfigInfo", nullptr, 0, nullptr, 0, &gereken, &durum), 0);
  EXPECT_EQ(s.sonHata(), hata::gecersizTutucu);
}

TEST_F(CupsSunucusu, GivesThePrintersPortAndDriver) {
  spooler::HANDLE h = ac("ZDesigner_GK420t");
  spooler::DWORD gereken = 0;
  // The first call only asks for the size: it must fail with tamponYetersiz and leave the byte
  // count in gereken, which the second call then meets exactly.
  ASSERT_EQ(s.GetPrinterW(h, 2, nullptr, 0, &gereken), 0);
  ASSERT_EQ(s.sonHata(), hata::tamponYetersiz);
  std::vector<std::uint8_t> tampon(gereken);
  ASSERT_NE(s.GetPrinterW(h, 2, tampon.data(), gereken, &gereken), 0);
  spooler::YaziciKaydi2 k;
  // The record is copied out because a byte buffer has another type. tampon must outlive k, whose
  // string pointers may lead into it.
  std::memcpy(&k, tampon.data(), sizeof k);
  EXPECT_EQ(u8(k.pPrinterName, SIZE_MAX), "ZDesigner_GK420t");
  EXPECT_TRUE(u8(k.pPortName, SIZE_MAX).starts_with("socket://127.0.0.1:"))
      << u8(k.pPortName, SIZE_MAX);
  EXPECT_EQ(u8(k.pDriverName, SIZE_MAX), "Local Raw Printer");
  // One byte short: the size asked again.
  EXPECT_EQ(s.GetPrinterW(h, 2, tampon.data(), gereken - 1, &gereken), 0);
  EXPECT_EQ(s.sonHata(), hata::tamponYetersiz);
  EXPECT_NE(s.ClosePrinter(h), 0);
}

TEST_F(CupsSunucusu, TheWritesOfADocumentBecomeOneJobInOrder) {
  // The two long runs differ, so halves in the wrong order would show, and the bytes between them
  // are not text, so any conversion on the way would too. Over 600,000 bytes take at least seven
  // writes of 100,000.
  const string etiket =
      sanal_yazici::essizEtiket(string(300000, 'A') + "\x01\x02\xFF" + string(300000, 'B'));
  spooler::HANDLE h = ac();
  // A missing data type means the queue's default: RAW here.
  ASSERT_NE(belgeBaslat(h, nullptr), 0u);
  ASSERT_NE(s.StartPagePrinter(h), 0);
  for (std::size_t bas = 0; bas < etiket.size(); bas += 100000) {
    string parca = etiket.substr(bas, 100000);
    spooler::DWORD yazilan = 0;
    ASSERT_NE(s.WritePrinter(h, parca.data(), spooler::DWORD(parca.size()), &yazilan), 0);
    EXPECT_EQ(yazilan, parca.size());
  }
  EXPECT_NE(s.EndPagePrinter(h), 0);
  EXPECT_NE(s.EndDocPrinter(h), 0);
  EXPECT_NE(s.ClosePrinter(h), 0);
  // Exactly 1 proves that the writes were joined: had each become a job, no single job would hold
  // the whole label.
  EXPECT_EQ(varisSayisi(etiket), 1);
}

TEST_F(CupsSunucusu, DocumentsOneAfterAnotherAreSeparateJobs) {
  // One handle, two documents: each is a job of its own.
  const string birinci = sanal_yazici::essizEtiket("^FDbir^FS"),
               ikinci = sanal_yazici::essizEtiket("^FDiki^FS");
  spooler::HANDLE h = ac("ZDesigner_GK420t");
  // The second StartDocPrinterW must work on a handle whose first document has ended. No page is
  // opened here, so WritePrinter needs only a started document.
  for (auto* etiket : {&birinci, &ikinci}) {
    ASSERT_NE(belgeBaslat(h), 0u);
    spooler::DWORD yazilan = 0;
    ASSERT_NE(s.WritePrinter(h, const_cast<char*>(etiket->data()), spooler::DWORD(etiket->size()),
                             &yazilan),
              0);
    EXPECT_NE(s.EndDocPrinter(h), 0);
  }
  EXPECT_NE(s.ClosePrinter(h), 0);
  EXPECT_EQ(varisSayisi(birinci), 1);
  EXPECT_EQ(varisSayisi(ikinci), 1);
}

/// A CUPS server behind a gate: connections to the gate's socket are
/// accepted and left unanswered until ac(); from then on each is joined to a
/// connection to the real server's socket.
class KapiliSunucu {
 public:
  explicit KapiliSunucu(string gercek) : gercek_(std::move(gercek)) {
    yol_ = "/tmp/tvr-kapi-" + std::to_string(getpid()) + ".sock";
    unlink(yol_.c_str());
    dinleyici_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, yol_.c_str(), sizeof a.sun_path - 1);
    // ADD_FAILURE is used because the ASSERT macros contain a return that a constructor cannot
    // compile.
    if (bind(dinleyici_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(dinleyici_, SOMAXCONN) != 0)
      ADD_FAILURE() << "gate socket: " << std::strerror(errno);
    // The thread starts last, when the listening socket is ready and all members are constructed.
    kabul_ = std::thread([this] { kabulEt(); });
  }
  ~KapiliSunucu() {
    // The order counts. The accepting thread is joined first, as it alone adds to aktaranlar_;
    // after that the list can be walked without the lock. Connections never passed on are closed
    // here, and the listener goes last.
    bitti_ = true;
    kabul_.join();
    for (auto& t : aktaranlar_) t.join();
    {
      std::lock_guard k(kilit_);
      for (int fd : tutulan_) close(fd);
    }
    close(dinleyici_);
    unlink(yol_.c_str());
  }
  const string& yol() const { return yol_; }
  std::size_t tutulanSayisi() {
    std::lock_guard k(kilit_);
    // This counts all connections ever accepted, so it does not fall when the gate opens and
    // tutulan_ is emptied.
    return tutulanToplam_;
  }
  void ac() {
    std::lock_guard k(kilit_);
    // Only the flag is set here; the accepting thread sees it on its next round, after a wait of
    // about 20 ms at most.
    acik_ = true;
  }

 private:
  void kabulEt() {
    while (!bitti_) {
      pollfd p{dinleyici_, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) {
        int fd = accept4(dinleyici_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
          std::lock_guard k(kilit_);
          tutulan_.push_back(fd);
          ++tutulanToplam_;
        }
      }
      std::vector<int> gecen;
      {
        std::lock_guard k(kilit_);
        // The swap empties tutulan_ under the lock, so each connection is handed over once, and
        // the threads start outside the lock. A connection accepted after the opening takes the
        // same way, within the same round.
        if (acik_) gecen.swap(tutulan_);
      }
      for (int fd : gecen) aktaranlar_.emplace_back([this, fd] { aktar(fd); });
    }
  }

  /// Joins the client's connection to one of the real server's until either ends.
  void aktar(int istemci) {
    int sunucu = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, gercek_.c_str(), sizeof a.sun_path - 1);
    // If the real server cannot be reached, both sockets are simply closed and the client sees its
    // connection end.
    if (connect(sunucu, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
      char tampon[65536];
      pollfd p[2] = {{istemci, POLLIN, 0}, {sunucu, POLLIN, 0}};
      while (!bitti_) {
        // A timeout leads back to the check of bitti_, so an idle connection cannot hold up the
        // destructor's join for long.
        if (poll(p, 2, 50) <= 0) continue;
        bool son = false;
        for (int i = 0; i < 2 && !son; ++i) {
          // Any event leads to a read, a hang-up included: read then gives 0 or -1, which ends the
          // connection in both directions.
          if (!p[i].revents) continue;
          const ssize_t n = read(p[i].fd, tampon, sizeof tampon);
          son = n <= 0;
          // write may take only part of the data. With n = 100 and a first write of 60, y becomes
          // 60 and the next round sends the other 40.
          for (ssize_t y = 0; !son && y < n;) {
            const ssize_t w = write(p[1 - i].fd, tampon + y, std::size_t(n - y));
            son = w <= 0;
            y += w;
          }
        }
        if (son) break;
      }
    }
    close(sunucu);
    close(istemci);
  }

  string gercek_, yol_;
  int dinleyici_ = -1;
  std::atomic<bool> bitti_{false};
  // Guards acik_, tutulan_ and tutulanToplam_, which the accepting thread shares with the test's
  // threads.
  std::mutex kilit_;
  bool acik_ = false;
  std::vector<int> tutulan_;
  std::size_t tutulanToplam_ = 0;
  std::thread kabul_;
  std::vector<std::thread> aktaranlar_;  // the accepting thread's only
};

TEST_F(CupsSunucusu, TheFrontAnswersWhileTheServerDoesNotAndEachPrintArrivesOnce) {
  // The handlers' threads see the gate as their CUPS server; the real one
  // answers what passes it once it opens, well within the layer's limits.
  const string gercek = ortam("CUPS_SERVER");
  if (gercek.empty() || gercek[0] != '/')
    GTEST_SKIP() << "the private CUPS server is not on a local socket";
  KapiliSunucu kapi(gercek);
  setenv("CUPS_SERVER", kapi.yol().c_str(), 1);
  // Puts the variable back on any way out of the test. It is declared after kapi and so destroyed
  // before it: the real address is back before the gate's socket disappears.
  struct Geri {
    const string& s;
    ~Geri() { setenv("CUPS_SERVER", s.c_str(), 1); }
  } geri{gercek};

  std::mt19937_64 rastgele(std::random_device{}());
  // The random mark tells this run's jobs from others in the same folder, and the running number
  // makes each of the 200 labels distinct.
  const string isaret = std::to_string(rastgele());
  std::vector<string> etiketler;
  for (int i = 0; i < 200; ++i)
    etiketler.push_back("^XA^FX " + isaret + "^FDetiket " + std::to_string(i) + "^FS^XZ");
  asili_spooler::asiliykenSina(
      s, "ZDesigner_GK420t", etiketler, [&] { return kapi.tutulanSayisi(); }, [&] { kapi.ac(); });

  std::map<string, int> varis;
  const auto son = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    // The whole folder is read again on each round, so the counts must start afresh; otherwise a
    // job seen in three rounds would count as three.
    varis.clear();
    for (const string& is : sanal_yazici::isler(isKlasoru_))
      if (is.find(isaret) != string::npos) ++varis[is];
    if (varis.size() >= etiketler.size() || std::chrono::steady_clock::now() > son) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // varis[e] adds a 0 for a label that never came, so a missing one fails here by name. The size
  // check after it then catches marked jobs whose bytes match none of the labels.
  for (const string& e : etiketler) EXPECT_EQ(varis[e], 1) << e;
  EXPECT_EQ(varis.size(), etiketler.size());
}

}  // namespace
