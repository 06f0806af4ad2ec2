// The winspool.drv binding: loaded on first use only, once, also when many
// threads make their first calls together; and the message texts of codes.
#include <windows.h>
#include <winspool.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <latch>
#include <thread>
#include <vector>

#include "spooler.h"

namespace {

void bitir(int kod, const char* neden) {
  if (kod) std::fprintf(stderr, "%s\n", neden);
  std::fflush(stderr);
  std::_Exit(kod);
}

// Runs in a fresh process (a death-test child), where nothing has touched
// the spooler yet.
void ilkKullanimYarisi() {
  if (GetModuleHandleW(L"winspool.drv"))
    bitir(2, "winspool.drv was loaded before the first spooler call");

  const spooler::Tablo& s = spooler::sistem();
  constexpr int isParcacigiSayisi = 39;
  std::latch baslangic(isParcacigiSayisi);
  std::vector<DWORD> hatalar(isParcacigiSayisi);
  std::vector<std::thread> isParcaciklari;
  for (int i = 0; i < isParcacigiSayisi; ++i) {
    isParcaciklari.emplace_back([&, i] {
      baslangic.arrive_and_wait();
      // Every entry point's first use, each by several threads at once. The
      // calls fail in the spooler's own ways (no buffer, no such printer, no
      // handle); a failed binding would fail them with "not found" instead.
      spooler::DWORD a = 0, b = 0;
      char16_t ad[] = u"Boyle_Bir_Yazici_Yok";
      spooler::HANDLE h = nullptr;
      switch (i % 13) {
        case 0:
          s.EnumPrintersW(6, nullptr, 4, nullptr, 0, &a, &b);
          break;
        case 1:
          s.GetDefaultPrinterW(nullptr, &a);
          break;
        case 2:
          s.OpenPrinterW(ad, &h, nullptr);
          break;
        case 3:
          s.StartDocPrinterW(nullptr, 1, nullptr);
          break;
        case 4:
          s.StartPagePrinter(nullptr);
          break;
        case 5:
          s.WritePrinter(nullptr, ad, 2, &a);
          break;
        case 6:
          s.EndPagePrinter(nullptr);
          break;
        case 7:
          s.EndDocPrinter(nullptr);
          break;
        case 8:
          s.ClosePrinter(nullptr);
          break;
        case 9:
          s.GetJobW(nullptr, 1, 1, nullptr, 0, &a);
          break;
        case 10:
          s.GetPrinterW(nullptr, 2, nullptr, 0, &a);
          break;
        case 11:
          s.GetPrinterDriverW(nullptr, nullptr, 8, nullptr, 0, &a);
          break;
        case 12:
          s.SetJobW(nullptr, 1, 0, nullptr, spooler::isSil);
          break;
      }
      hatalar[i] = s.sonHata();
    });
  }
  for (auto& p : isParcaciklari) p.join();
  for (DWORD kod : hatalar)
    if (kod == ERROR_PROC_NOT_FOUND || kod == ERROR_MOD_NOT_FOUND)
      bitir(3, "an entry point was not bound");

  HMODULE m = GetModuleHandleW(L"winspool.drv");
  if (!m) bitir(4, "winspool.drv is not loaded after the first calls");
  // One release must unload it: it was loaded exactly once.
  FreeLibrary(m);
  if (GetModuleHandleW(L"winspool.drv")) bitir(5, "winspool.drv was loaded more than once");
  bitir(0, "");
}

TEST(WinspoolBaglamasi, FirstUsesThatRaceLoadItOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(ilkKullanimYarisi(), testing::ExitedWithCode(0), "");
}

// The records that spooler.h declares in its own words lie exactly as the
// platform's own declarations.
TEST(WinspoolBaglamasi, TheDeleteCommandIsThePlatforms) {
  EXPECT_EQ(spooler::isSil, DWORD(JOB_CONTROL_DELETE));
}

TEST(WinspoolBaglamasi, TheRecordsLieAsThePlatformsDo) {
#define AYNI(bizim, onlarin, alan) \
  EXPECT_EQ(offsetof(bizim, alan), offsetof(onlarin, alan)) << #alan
  EXPECT_EQ(sizeof(spooler::IsKaydi1), sizeof(JOB_INFO_1W));
  AYNI(spooler::IsKaydi1, JOB_INFO_1W, pPrinterName);
  AYNI(spooler::IsKaydi1, JOB_INFO_1W, Status);
  AYNI(spooler::IsKaydi1, JOB_INFO_1W, Submitted);
  EXPECT_EQ(sizeof(spooler::YaziciKaydi2), sizeof(PRINTER_INFO_2W));
  AYNI(spooler::YaziciKaydi2, PRINTER_INFO_2W, pPrinterName);
  AYNI(spooler::YaziciKaydi2, PRINTER_INFO_2W, Attributes);
  AYNI(spooler::YaziciKaydi2, PRINTER_INFO_2W, Status);
  AYNI(spooler::YaziciKaydi2, PRINTER_INFO_2W, cJobs);
  EXPECT_EQ(sizeof(spooler::YaziciKaydi4), sizeof(PRINTER_INFO_4W));
  EXPECT_EQ(sizeof(spooler::SurucuKaydi8), sizeof(DRIVER_INFO_8W));
  AYNI(spooler::SurucuKaydi8, DRIVER_INFO_8W, dwlDriverVersion);
  AYNI(spooler::SurucuKaydi8, DRIVER_INFO_8W, dwPrinterDriverAttributes);
  EXPECT_EQ(sizeof(spooler::BelgeKaydi1), sizeof(DOC_INFO_1W));
#undef AYNI
}

TEST(WinspoolBaglamasi, GivesEachCodesTextWithoutItsLineEnd) {
  const spooler::Tablo& s = spooler::sistem();
  // Codes no system table has (the customer bit is set) have no text.
  EXPECT_EQ(s.hataMetni(0x20001234), "winapi error #536875572");
  EXPECT_EQ(s.hataMetni(0xE0000000), "winapi error #3758096384");

  // Texts come without their line end, and inserts stay as they are.
  bool ekYeriVar = false;
  for (DWORD kod = 0; kod < 2000; ++kod) {
    std::string m = s.hataMetni(kod);
    ASSERT_FALSE(m.empty()) << kod;
    EXPECT_NE(m.back(), '\n') << kod;
    EXPECT_NE(m.back(), '\r') << kod;
    ekYeriVar = ekYeriVar || m.find("%1") != std::string::npos;
  }
  EXPECT_TRUE(ekYeriVar) << "no message with an insert sequence among codes 0-1999";
  EXPECT_NE(s.hataMetni(ERROR_ACCESS_DENIED).rfind("winapi error #", 0), 0u);
}

}  // namespace
