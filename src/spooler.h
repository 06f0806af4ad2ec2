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

/// EnumPrintersW flags the agent passes: local printers and connections.
inline constexpr DWORD PRINTER_ENUM_LOCAL = 2;
inline constexpr DWORD PRINTER_ENUM_CONNECTIONS = 4;

/// Level-4 printer record; the spooler writes the names after the records.
struct PRINTER_INFO_4W {
  WCHAR* pPrinterName;
  WCHAR* pServerName;
  DWORD Attributes;
};

/// Level-1 document record for StartDocPrinterW.
struct DOC_INFO_1W {
  WCHAR* pDocName;
  WCHAR* pOutputFile;
  WCHAR* pDatatype;
};

/// Windows error codes that more than one spooler implementation reports.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_LEVEL = 124;
inline constexpr DWORD ERROR_INVALID_PRINTER_NAME = 1801;
inline constexpr DWORD ERROR_INVALID_DATATYPE = 1804;
inline constexpr DWORD ERROR_SPL_NO_STARTDOC = 3003;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;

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

/// The spooler of the platform this program was built for.
const Tablo& sistem();

}  // namespace spooler
