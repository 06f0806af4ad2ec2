// The Windows layer's rules that Wine enforces as Windows does: renames
// that wait out another holder of a file, and libraries that load only
// from the system folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "guncelle_test_yardimcisi.h"
#include "log.h"
#include "log_yakalayici.h"
#include "metin_win32.h"
#include "platform.h"

namespace {

using guncelle_test::dosyaOku;
using guncelle_test::dosyaYaz;
using guncelle_test::GeciciDizin;
using guncelle_test::varMi;

/// Opens `yol` as a virus scanner might: reading, shared for reading and
/// writing but not for deleting, so no one can rename it while it is open.
HANDLE silmeyePaylasmadanAc(const std::string& yol) {
  return ::CreateFileW(metin::genis(yol).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

/// Holds `yol` open without delete sharing for `sure`, then lets go.
std::thread bir_sure_tut(const std::string& yol, std::chrono::milliseconds sure) {
  HANDLE h = silmeyePaylasmadanAc(yol);
  EXPECT_NE(h, INVALID_HANDLE_VALUE) << yol;
  return std::thread([h, sure] {
    std::this_thread::sleep_for(sure);
    ::CloseHandle(h);
  });
}

struct Gunluk {
  LogYakalayici log;
  std::size_t say(const std::string& parca) const {
    std::size_t n = 0;
    for (const auto& s : log.satirlar()) n += s.find(parca) != std::string::npos;
    return n;
  }
};

// Each step of a swap, and its undoing, while another process holds one of
// its files for a moment: the step waits, logs each failed try with its
// code, and completes once the file is let go.
TEST(DosyaTasima, MovesAFileAnotherHoldsOnceItIsReleased) {
  struct Adim {
    const char* ad;
    const char* tutulan;  // the suffix of the held file
  };
  for (const Adim a : {Adim{"yerlestir", ".yeni"}, Adim{"geriKoy", ".eski"}}) {
    SCOPED_TRACE(a.ad);
    GeciciDizin dizin;
    const std::string exe = dizin / "ajan.exe";
    dosyaYaz(exe, "yeni");
    dosyaYaz(exe + ".yeni", "yeni");
    dosyaYaz(exe + ".eski", "onceki");
    Gunluk g;
    std::thread tutan = bir_sure_tut(exe + a.tutulan, std::chrono::milliseconds(1500));
    std::string hata;
    bool tamam;
    if (std::string(a.ad) == "yerlestir") {
      ::DeleteFileW(metin::genis(exe).c_str());
      tamam = platform::yeniyiYerlestir(exe + ".yeni", exe, &hata);
    } else {
      tamam = platform::oncekiniGeriKoy(exe, exe + ".eski", exe + ".bozuk", &hata);
    }
    tutan.join();
    EXPECT_TRUE(tamam) << hata;
    EXPECT_FALSE(varMi(exe + a.tutulan));
    EXPECT_EQ(dosyaOku(exe), std::string(a.ad) == "yerlestir" ? "yeni" : "onceki");
    EXPECT_GE(g.say(": hata 32, yeniden denenecek"), 1u);
    EXPECT_EQ(g.say("hata 32"), g.log.satirlar().size());
  }
}

// A holder that never lets go: after 30 s the undoing gives up, and the new
// build is back at the executable path rather than nothing.
TEST(DosyaTasima, AnOldFileNeverReleasedLeavesTheExePathNotEmpty) {
  GeciciDizin dizin;
  const std::string exe = dizin / "ajan.exe";
  dosyaYaz(exe, "yeni");
  dosyaYaz(exe + ".eski", "onceki");
  HANDLE h = silmeyePaylasmadanAc(exe + ".eski");
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  Gunluk g;
  std::string hata;
  const auto bas = std::chrono::steady_clock::now();
  EXPECT_FALSE(platform::oncekiniGeriKoy(exe, exe + ".eski", exe + ".bozuk", &hata));
  const auto gecen = std::chrono::steady_clock::now() - bas;
  ::CloseHandle(h);
  EXPECT_NE(hata.find("MoveFileEx"), std::string::npos) << hata;
  EXPECT_EQ(dosyaOku(exe), "yeni");
  EXPECT_EQ(dosyaOku(exe + ".eski"), "onceki");
  EXPECT_GE(gecen, std::chrono::seconds(29));
  EXPECT_GE(g.say(": hata 32, yeniden denenecek"), 3u);
}

// A failure no one else's hold explains is reported at once, not retried.
TEST(DosyaTasima, APermanentErrorIsNotWaitedOut) {
  GeciciDizin dizin;
  Gunluk g;
  std::string hata;
  EXPECT_FALSE(platform::yeniyiYerlestir(dizin / "yok.yeni", dizin / "ajan.exe", &hata));
  EXPECT_FALSE(hata.empty());
  EXPECT_TRUE(g.log.satirlar().empty());
}

TEST(SistemMesaji, ZeroGivesNoReasonOtherCodesTheSystemsText) {
  // Windows says "The operation completed successfully." for 0, Wine
  // "Success.": a call that failed and left 0 must not be logged so.
  EXPECT_EQ(metin::sistemMesaji(ERROR_SUCCESS), "sistem bir neden bildirmedi");
  const std::string erisim = metin::sistemMesaji(ERROR_ACCESS_DENIED);
  EXPECT_NE(erisim, "sistem bir neden bildirmedi");
  EXPECT_NE(erisim.rfind("winapi error #", 0), 0u) << erisim;
  EXPECT_EQ(metin::sistemMesaji(0x20001234), "winapi error #536875572");
}

}  // namespace
