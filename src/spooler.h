// The seam between the printing core and the print spooler: the
// winspool.drv entry points the agent uses, as a table of function pointers
// (the nine of a print, GetPrinterDriverW for the kind of driver a print
// goes through, GetJobW and GetPrinterW for the state of a job and of a
// printer, SetJobW to cancel a job still in the queue, and XcvDataW for the
// address of a printer's TCP port).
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
#include <string_view>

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

/// DRIVER_INFO_8W.dwPrinterDriverAttributes: an XPS (v4) driver.
inline constexpr DWORD xpsSurucusu = 0x2;  // PRINTER_DRIVER_XPS

/// The job's state flags of JOB_INFO_1W.Status (JOB_STATUS_*).
namespace is {
inline constexpr DWORD duraklatildi = 0x1;       // PAUSED
inline constexpr DWORD hata = 0x2;               // ERROR
inline constexpr DWORD siliniyor = 0x4;          // DELETING
inline constexpr DWORD biriktiriliyor = 0x8;     // SPOOLING
inline constexpr DWORD basiliyor = 0x10;         // PRINTING
inline constexpr DWORD cevrimdisi = 0x20;        // OFFLINE
inline constexpr DWORD kagitBitti = 0x40;        // PAPEROUT
inline constexpr DWORD basildi = 0x80;           // PRINTED
inline constexpr DWORD silindi = 0x100;          // DELETED
inline constexpr DWORD aygitEngelli = 0x200;     // BLOCKED_DEVQ
inline constexpr DWORD mudahaleGerekli = 0x400;  // USER_INTERVENTION
inline constexpr DWORD tamamlandi = 0x1000;      // COMPLETE
}  // namespace is

/// SetJobW's command that removes a job from the queue, whatever its state
/// (JOB_CONTROL_DELETE).
inline constexpr DWORD isSil = 5;

/// The printer's state flags of PRINTER_INFO_2W.Status (PRINTER_STATUS_*).
namespace yazici {
inline constexpr DWORD duraklatildi = 0x1;           // PAUSED
inline constexpr DWORD hata = 0x2;                   // ERROR
inline constexpr DWORD kagitSikisti = 0x8;           // PAPER_JAM
inline constexpr DWORD kagitBitti = 0x10;            // PAPER_OUT
inline constexpr DWORD kagitSorunu = 0x40;           // PAPER_PROBLEM
inline constexpr DWORD cevrimdisi = 0x80;            // OFFLINE
inline constexpr DWORD gcEtkin = 0x100;              // IO_ACTIVE
inline constexpr DWORD mesgul = 0x200;               // BUSY
inline constexpr DWORD basiyor = 0x400;              // PRINTING
inline constexpr DWORD cikisDolu = 0x800;            // OUTPUT_BIN_FULL
inline constexpr DWORD kullanilamaz = 0x1000;        // NOT_AVAILABLE
inline constexpr DWORD isleniyor = 0x4000;           // PROCESSING
inline constexpr DWORD seritBitti = 0x40000;         // NO_TONER
inline constexpr DWORD sayfaAtildi = 0x80000;        // PAGE_PUNT
inline constexpr DWORD mudahaleGerekli = 0x100000;   // USER_INTERVENTION
inline constexpr DWORD bellekBitti = 0x200000;       // OUT_OF_MEMORY
inline constexpr DWORD kapakAcik = 0x400000;         // DOOR_OPEN
inline constexpr DWORD sunucuBilinmiyor = 0x800000;  // SERVER_UNKNOWN
/// PRINTER_INFO_2W.Attributes: the user set the printer to work offline.
inline constexpr DWORD cevrimdisiCalis = 0x400;  // PRINTER_ATTRIBUTE_WORK_OFFLINE
}  // namespace yazici

/// Windows error codes that more than one spooler implementation reports.
namespace hata {
inline constexpr DWORD yok = 0;                   // ERROR_SUCCESS
inline constexpr DWORD dosyaBulunamadi = 2;       // ERROR_FILE_NOT_FOUND
inline constexpr DWORD erisimEngellendi = 5;      // ERROR_ACCESS_DENIED
inline constexpr DWORD gecersizTutucu = 6;        // ERROR_INVALID_HANDLE
inline constexpr DWORD bellekYetersiz = 8;        // ERROR_NOT_ENOUGH_MEMORY
inline constexpr DWORD yazmaHatasi = 29;          // ERROR_WRITE_FAULT
inline constexpr DWORD desteklenmiyor = 50;       // ERROR_NOT_SUPPORTED
inline constexpr DWORD isIptalEdildi = 63;        // ERROR_PRINT_CANCELLED
inline constexpr DWORD gecersizParametre = 87;    // ERROR_INVALID_PARAMETER
inline constexpr DWORD tamponYetersiz = 122;      // ERROR_INSUFFICIENT_BUFFER
inline constexpr DWORD gecersizDuzey = 124;       // ERROR_INVALID_LEVEL
inline constexpr DWORD sunucuYok = 1722;          // RPC_S_SERVER_UNAVAILABLE
inline constexpr DWORD gecersizYaziciAdi = 1801;  // ERROR_INVALID_PRINTER_NAME
inline constexpr DWORD gecersizVeriTuru = 1804;   // ERROR_INVALID_DATATYPE
inline constexpr DWORD islevYok = 127;            // ERROR_PROC_NOT_FOUND
inline constexpr DWORD belgeBaslamadi = 3003;     // ERROR_SPL_NO_STARTDOC
}  // namespace hata

/// The entry points plus the two things every caller needs next to them:
/// the calling thread's last error, and the message text for an error code.
struct Tablo {
  // This version of the formatter does not settle on long function-pointer
  // members: they stay as written.
  // clang-format off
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
  /// The printer's driver; the agent reads the level-8 record's attributes.
  /// Missing on systems older than the attribute (ERROR_PROC_NOT_FOUND).
  BOOL (*GetPrinterDriverW)(HANDLE hPrinter, WCHAR* pEnvironment, DWORD Level,
                            std::uint8_t* pDriverInfo, DWORD cbBuf, DWORD* pcbNeeded);
  /// Job and printer state; the agent reads level 1 and level 2 records.
  BOOL (*GetJobW)(HANDLE hPrinter, DWORD JobId, DWORD Level, std::uint8_t* pJob, DWORD cbBuf,
                  DWORD* pcbNeeded);
  /// A command on a job; the agent sends only isSil at level 0, with no record.
  BOOL (*SetJobW)(HANDLE hPrinter, DWORD JobId, DWORD Level, std::uint8_t* pJob, DWORD Command);
  BOOL (*GetPrinterW)(HANDLE hPrinter, DWORD Level, std::uint8_t* pPrinter, DWORD cbBuf,
                      DWORD* pcbNeeded);
  /// The port monitor's data exchange, on a handle OpenPrinterW gave for
  /// ",XcvPort <port name>"; the agent asks "GetConfigInfo" of a Standard
  /// TCP/IP port (input AyarBilgisi1, output PortVerisi1). The call's own
  /// result says whether the exchange happened, *pdwStatus what the monitor
  /// answered (0: done).
  BOOL (*XcvDataW)(HANDLE hXcv, const WCHAR* pszDataName, std::uint8_t* pInputData,
                   DWORD cbInputData, std::uint8_t* pOutputData, DWORD cbOutputData,
                   DWORD* pcbOutputNeeded, DWORD* pdwStatus);
  // clang-format on

  /// The calling thread's last-error value (GetLastError), read right after a failed call.
  DWORD (*sonHata)();
  /// The message text of an error code: no inserts expanded, trailing CR/LF
  /// removed, "winapi error #N" when there is none, metin::nedenYok for 0
  /// (a failed call that left no reason).
  std::string (*hataMetni)(DWORD kod);

  /// Whether the spooler keeps a finished job where GetJobW still finds it.
  /// Windows removes a job once its bytes went to the port, so a job gone
  /// from there was sent; CUPS keeps a history of finished jobs, so a job
  /// gone from it is a job it no longer knows anything about.
  bool bitenIsleriTutar;
};

/// Level-4 printer record (PRINTER_INFO_4W) that EnumPrintersW writes at
/// the start of its buffer; the names it points to follow the records.
struct YaziciKaydi4 {
  WCHAR* pPrinterName;
  WCHAR* pServerName;
  DWORD Attributes;
};

/// Level-2 printer record (PRINTER_INFO_2W) that EnumPrintersW and
/// GetPrinterW write; the agent reads the name, the status, the attributes
/// and the count of jobs in the queue.
struct YaziciKaydi2 {
  WCHAR* pServerName;
  WCHAR* pPrinterName;
  WCHAR* pShareName;
  WCHAR* pPortName;
  WCHAR* pDriverName;
  WCHAR* pComment;
  WCHAR* pLocation;
  void* pDevMode;
  WCHAR* pSepFile;
  WCHAR* pPrintProcessor;
  WCHAR* pDatatype;
  WCHAR* pParameters;
  void* pSecurityDescriptor;
  DWORD Attributes;
  DWORD Priority;
  DWORD DefaultPriority;
  DWORD StartTime;
  DWORD UntilTime;
  DWORD Status;
  DWORD cJobs;
  DWORD AveragePPM;
};

/// Level-8 driver record (DRIVER_INFO_8W) that GetPrinterDriverW writes;
/// the agent reads the driver's attributes.
struct SurucuKaydi8 {
  DWORD cVersion;
  WCHAR* pName;
  WCHAR* pEnvironment;
  WCHAR* pDriverPath;
  WCHAR* pDataFile;
  WCHAR* pConfigFile;
  WCHAR* pHelpFile;
  WCHAR* pDependentFiles;
  WCHAR* pMonitorName;
  WCHAR* pDefaultDataType;
  WCHAR* pszzPreviousNames;
  DWORD ftDriverDate[2];  // FILETIME
  std::uint64_t dwlDriverVersion;
  WCHAR* pszMfgName;
  WCHAR* pszOEMUrl;
  WCHAR* pszHardwareID;
  WCHAR* pszProvider;
  WCHAR* pszPrintProcessor;
  WCHAR* pszVendorSetup;
  WCHAR* pszzColorProfiles;
  WCHAR* pszInfPath;
  DWORD dwPrinterDriverAttributes;
  WCHAR* pszzCoreDriverDependencies;
  DWORD ftMinInboxDriverVerDate[2];  // FILETIME
  std::uint64_t dwlMinInboxDriverVerVersion;
};

/// SYSTEMTIME: eight 16-bit fields.
struct SistemZamani {
  std::uint16_t wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds;
};

/// Level-1 job record (JOB_INFO_1W) that GetJobW writes.
struct IsKaydi1 {
  DWORD JobId;
  WCHAR* pPrinterName;
  WCHAR* pMachineName;
  WCHAR* pUserName;
  WCHAR* pDocument;
  WCHAR* pDatatype;
  WCHAR* pStatus;
  DWORD Status;
  DWORD Priority;
  DWORD Position;
  DWORD TotalPages;
  DWORD PagesPrinted;
  SistemZamani Submitted;
};

/// What the agent opens to reach a port's monitor: ",XcvPort " and the
/// port's name (on the local server).
inline constexpr std::u16string_view xcvPortOnEki = u",XcvPort ";

/// PORT_DATA_1.dwProtocol of a port that sends the bytes as they are over
/// one TCP connection (PROTOCOL_RAWTCP_TYPE; 2 is LPR).
inline constexpr DWORD hamTcp = 1;

/// CONFIG_INFO_DATA_1: the input of "GetConfigInfo". The print protocol
/// names its first 128 bytes the port's name (the SDK header calls them
/// reserved: the monitor knows the port from the handle); dwVersion 1 asks
/// for a PortVerisi1.
struct AyarBilgisi1 {
  WCHAR sztPortName[64];
  DWORD dwVersion;
};
static_assert(sizeof(AyarBilgisi1) == 132, "CONFIG_INFO_DATA_1 as the port monitor reads it");

/// PORT_DATA_1: a Standard TCP/IP port's configuration as "GetConfigInfo"
/// gives it; the agent reads the protocol, the host and the port number.
struct PortVerisi1 {
  WCHAR sztPortName[64];  // MAX_PORTNAME_LEN
  DWORD dwVersion;
  DWORD dwProtocol;
  DWORD cbSize;
  DWORD dwReserved;
  WCHAR sztHostAddress[49];    // MAX_NETWORKNAME_LEN
  WCHAR sztSNMPCommunity[33];  // MAX_SNMP_COMMUNITY_STR_LEN
  DWORD dwDoubleSpool;
  WCHAR sztQueue[33];      // MAX_QUEUENAME_LEN
  WCHAR sztIPAddress[16];  // MAX_IPADDR_STR_LEN
  std::uint8_t Reserved[540];
  DWORD dwPortNumber;
  DWORD dwSNMPEnabled;
  DWORD dwSNMPDevIndex;
};
static_assert(sizeof(PortVerisi1) == 964, "PORT_DATA_1 as the port monitor writes it");

/// Level-1 document record (DOC_INFO_1W) for StartDocPrinterW.
struct BelgeKaydi1 {
  WCHAR* pDocName;
  WCHAR* pOutputFile;
  WCHAR* pDatatype;
};

/// The spooler of the platform this program was built for.
const Tablo& sistem();

}  // namespace spooler
