// The seam between the printing core and the print spooler: the nine
// winspool.drv entry points the agent uses, as a table of function pointers.
//
// yazici_windows is written once against this table. The Windows build binds
// it lazily from winspool.drv (spooler_win32.cpp), the Linux build fills it
// with our own layer over CUPS (spooler_cups.cpp), and unit tests use a
// scripted fake that records every call (spooler_sahte.h).
//
// The declarations follow the Windows ABI for x86_64 (where WINAPI names no
// separate calling convention): BOOL and DWORD are 32 bits, WCHAR is a UTF-16
// unit, HANDLE is pointer-sized. They are written here from the documented
// argument orders; no platform header is involved.
#pragma once

#include <cstdint>
#include <string>

namespace spooler {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using WCHAR = char16_t;
using HANDLE = void*;

// The constants below are named in our own words: windows.h defines the
// Windows names as macros, and this header is also read next to it.

/// EnumPrintersW flags the agent passes: local printers (2) and connections (4).
inline constexpr DWORD yerelYazicilar = 2;
inline constexpr DWORD yaziciBaglantilari = 4;

/// Windows error codes that more than one spooler implementation reports.
namespace hata {
inline constexpr DWORD yok = 0;                     // ERROR_SUCCESS
inline constexpr DWORD dosyaBulunamadi = 2;         // ERROR_FILE_NOT_FOUND
inline constexpr DWORD erisimEngellendi = 5;        // ERROR_ACCESS_DENIED
inline constexpr DWORD gecersizTutucu = 6;          // ERROR_INVALID_HANDLE
inline constexpr DWORD bellekYetersiz = 8;          // ERROR_NOT_ENOUGH_MEMORY
inline constexpr DWORD yazmaHatasi = 29;            // ERROR_WRITE_FAULT
inline constexpr DWORD desteklenmiyor = 50;         // ERROR_NOT_SUPPORTED
inline constexpr DWORD gecersizParametre = 87;      // ERROR_INVALID_PARAMETER
inline constexpr DWORD tamponYetersiz = 122;        // ERROR_INSUFFICIENT_BUFFER
inline constexpr DWORD gecersizDuzey = 124;         // ERROR_INVALID_LEVEL
inline constexpr DWORD sunucuYok = 1722;            // RPC_S_SERVER_UNAVAILABLE
inline constexpr DWORD gecersizYaziciAdi = 1801;    // ERROR_INVALID_PRINTER_NAME
inline constexpr DWORD gecersizVeriTuru = 1804;     // ERROR_INVALID_DATATYPE
inline constexpr DWORD belgeBaslamadi = 3003;       // ERROR_SPL_NO_STARTDOC
}  // namespace hata

/// The nine entry points plus the two things every caller needs next to them:
/// the calling thread's last error, and the message text for an error code.
struct Tablo {
  BOOL (*EnumPrintersW)(DWORD Flags, WCHAR* Name, DWORD Level, std::uint8_t* pPrinterEnum,
                        DWORD cbBuf, DWORD* pcbNeeded, DWORD* pcReturned);
  BOOL (*GetDefaultPrinterW)(WCHAR* pszBuffer, DWORD* pcchBuffer);
  BOOL (*OpenPrinterW)(WCHAR* pPrinterName, HANDLE* phPrinter, void* pDefault);
  DWORD (*StartDocPrinterW)(HANDLE hPrinter, DWORD Level, std::uint8_t* pDocInfo);
  BOOL (*StartPagePrinter)(HANDLE hPrinter);
  BOOL (*WritePrinter)(HANDLE hPrinter, void* pBuf, DWORD cbBuf, DWORD* pcWritten);
  BOOL (*EndPagePrinter)(HANDLE hPrinter);
  BOOL (*EndDocPrinter)(HANDLE hPrinter);
  BOOL (*ClosePrinter)(HANDLE hPrinter);

  /// The calling thread's last-error value (GetLastError), read right after a failed call.
  DWORD (*sonHata)();
  /// The message text of an error code: no inserts expanded, trailing CR/LF
  /// removed, "winapi error #N" when there is none.
  std::string (*hataMetni)(DWORD kod);
};

/// Level-4 printer record (PRINTER_INFO_4W) that EnumPrintersW writes at
/// the start of its buffer; the names it points to follow the records.
struct YaziciKaydi4 {
  WCHAR* pPrinterName;
  WCHAR* pServerName;
  DWORD Attributes;
};

/// Level-1 document record (DOC_INFO_1W) for StartDocPrinterW.
struct BelgeKaydi1 {
  WCHAR* pDocName;
  WCHAR* pOutputFile;
  WCHAR* pDatatype;
};

/// The spooler of the platform this program was built for.
const Tablo& sistem();

}  // namespace spooler
