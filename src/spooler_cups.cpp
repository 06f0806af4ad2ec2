// The spooler of the Linux build: our own layer that gives the nine spooler
// entry points over CUPS, keeping exactly the parts of their behaviour that
// the printing core relies on (two-call sizing, the default printer's size
// protocol, handles, RAW documents, a per-thread last error with Windows
// codes, and a message table for those codes).
//
// Every operation talks to the CUPS server that CUPS_SERVER (or the client
// configuration) names, over a connection of its own: a printer handle keeps
// one connection for its job, the printer list and the default printer open
// one per call. So threads share no connection and need no lock.
//
// libcups is opened on the first call that needs it (see kutuphane_posix.h);
// without it every entry point fails with its own code and message.
#include <cups/cups.h>

#include <cstring>
#include <mutex>
#include <strings.h>
#include <unordered_set>

#include "kutuphane_posix.h"
#include "spooler.h"
#include "yazici_windows.h"

namespace {

using spooler::BOOL;
using spooler::DWORD;
using spooler::HANDLE;
using spooler::WCHAR;
namespace hata = spooler::hata;

// Codes of this layer beyond the shared ones.
constexpr DWORD genelHata = 31;            // ERROR_GEN_FAILURE
constexpr DWORD yaziciDurumuGecersiz = 1906;  // ERROR_INVALID_PRINTER_STATE
constexpr DWORD kutuphaneYok = 126;           // ERROR_MOD_NOT_FOUND

// A server that is not there must not hold up a request task: a connection
// attempt gives up after this long, and so does a read or write that stalls.
constexpr int baglantiSuresiMs = 3000;
constexpr double islemSuresiSn = 10.0;

/// The functions of libcups the layer uses.
struct Cups {
  static constexpr const char* soname = "libcups.so.2";
  decltype(&::cupsSetPasswordCB2) cupsSetPasswordCB2;
  decltype(&::httpConnect2) httpConnect2;
  decltype(&::cupsServer) cupsServer;
  decltype(&::ippPort) ippPort;
  decltype(&::cupsEncryption) cupsEncryption;
  decltype(&::httpSetTimeout) httpSetTimeout;
  decltype(&::httpClose) httpClose;
  decltype(&::cupsLastError) cupsLastError;
  decltype(&::ippNewRequest) ippNewRequest;
  decltype(&::ippAddString) ippAddString;
  decltype(&::cupsDoRequest) cupsDoRequest;
  decltype(&::ippFindAttribute) ippFindAttribute;
  decltype(&::ippFindNextAttribute) ippFindNextAttribute;
  decltype(&::ippGetString) ippGetString;
  decltype(&::ippDelete) ippDelete;
  decltype(&::httpAssembleURIf) httpAssembleURIf;
  decltype(&::cupsCreateJob) cupsCreateJob;
  decltype(&::cupsFinishDocument) cupsFinishDocument;
  decltype(&::cupsCancelJob2) cupsCancelJob2;
  decltype(&::cupsStartDocument) cupsStartDocument;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;

  void bul(kutuphane::Kutuphane& k) {
    k.bul("cupsSetPasswordCB2", cupsSetPasswordCB2);
    k.bul("httpConnect2", httpConnect2);
    k.bul("cupsServer", cupsServer);
    k.bul("ippPort", ippPort);
    k.bul("cupsEncryption", cupsEncryption);
    k.bul("httpSetTimeout", httpSetTimeout);
    k.bul("httpClose", httpClose);
    k.bul("cupsLastError", cupsLastError);
    k.bul("ippNewRequest", ippNewRequest);
    k.bul("ippAddString", ippAddString);
    k.bul("cupsDoRequest", cupsDoRequest);
    k.bul("ippFindAttribute", ippFindAttribute);
    k.bul("ippFindNextAttribute", ippFindNextAttribute);
    k.bul("ippGetString", ippGetString);
    k.bul("ippDelete", ippDelete);
    k.bul("httpAssembleURIf", httpAssembleURIf);
    k.bul("cupsCreateJob", cupsCreateJob);
    k.bul("cupsFinishDocument", cupsFinishDocument);
    k.bul("cupsCancelJob2", cupsCancelJob2);
    k.bul("cupsStartDocument", cupsStartDocument);
    k.bul("cupsWriteRequestData", cupsWriteRequestData);
  }
};

/// Opens libcups on the first call; whether it and every function the
/// layer uses are there. The entry points that take no printer handle ask
/// first.
bool yuklendi() { return kutuphane::yukle<Cups>() != nullptr; }

/// The functions of libcups, once yuklendi() has said so: a printer handle
/// exists only after it has.
const Cups& cups() { return *kutuphane::yukle<Cups>(); }

thread_local DWORD sonHataDegeri = hata::yok;

BOOL basarisiz(DWORD kod) {
  sonHataDegeri = kod;
  return 0;
}

/// A printer handle: the queue, its connection, and the job in progress.
struct Yazici {
  std::string ad;
  http_t* http = nullptr;
  int is = 0;               // CUPS job id while a document is open
  bool akisBasladi = false;  // cupsStartDocument has been sent
};

std::mutex tutamacKilidi;
std::unordered_set<Yazici*> tutamaclar;

Yazici* tutamac(HANDLE h) {
  std::lock_guard k(tutamacKilidi);
  auto it = tutamaclar.find(static_cast<Yazici*>(h));
  return it == tutamaclar.end() ? nullptr : *it;
}

// The agent has no one to ask for a password: libcups must not prompt.
const char* sifreYok(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

http_t* baglan() {
  cups().cupsSetPasswordCB2(sifreYok, nullptr);  // per thread, like the rest of libcups' state
  http_t* http = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC, cups().cupsEncryption(), 1, baglantiSuresiMs,
                              nullptr);
  if (http) cups().httpSetTimeout(http, islemSuresiSn, nullptr, nullptr);
  return http;
}

struct Baglanti {
  http_t* http = baglan();
  ~Baglanti() {
    if (http) cups().httpClose(http);
  }
};

/// The Windows code that matches the IPP status of the calling thread's last CUPS request.
DWORD cupsHatasi() {
  switch (cups().cupsLastError()) {
    case IPP_STATUS_ERROR_NOT_FOUND:
      return hata::gecersizYaziciAdi;
    case IPP_STATUS_ERROR_FORBIDDEN:
    case IPP_STATUS_ERROR_NOT_AUTHENTICATED:
    case IPP_STATUS_ERROR_NOT_AUTHORIZED:
    case IPP_STATUS_ERROR_CUPS_AUTHENTICATION_CANCELED:
      return hata::erisimEngellendi;
    case IPP_STATUS_ERROR_NOT_ACCEPTING_JOBS:
    case IPP_STATUS_ERROR_PRINTER_IS_DEACTIVATED:
      return yaziciDurumuGecersiz;
    case IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED:
      return hata::gecersizVeriTuru;
    case IPP_STATUS_ERROR_SERVICE_UNAVAILABLE:
      return hata::sunucuYok;
    case IPP_STATUS_ERROR_INTERNAL:
      // libcups reports a broken or refused connection this way.
      return hata::sunucuYok;
    default:
      return genelHata;
  }
}

/// The printer-name values of a CUPS operation on the server.
bool adlariSor(http_t* http, ipp_op_t islem, std::vector<std::string>& adlar) {
  ipp_t* istek = cups().ippNewRequest(islem);
  cups().ippAddString(istek, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* yanit = cups().cupsDoRequest(http, istek, "/");
  bool tamam = yanit && cups().cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (tamam)
    for (ipp_attribute_t* a = cups().ippFindAttribute(yanit, "printer-name", IPP_TAG_NAME); a;
         a = cups().ippFindNextAttribute(yanit, "printer-name", IPP_TAG_NAME))
      if (const char* ad = cups().ippGetString(a, 0, nullptr)) adlar.emplace_back(ad);
  cups().ippDelete(yanit);
  return tamam;
}

std::u16string utf16(const std::string& s) {
  auto b = u16(s);
  return b ? std::u16string(b.get()) : std::u16string();
}

BOOL cupsEnumPrintersW(DWORD, WCHAR*, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken,
                       DWORD* donen) {
  if (!yuklendi()) return basarisiz(kutuphaneYok);
  if (!gereken || !donen) return basarisiz(hata::gecersizParametre);
  if (seviye != 4) return basarisiz(hata::gecersizDuzey);
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);
  std::vector<std::string> adlar;
  // A server without queues answers "not found": that is an empty list.
  if (!adlariSor(b.http, IPP_OP_CUPS_GET_PRINTERS, adlar) && cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
    return basarisiz(cupsHatasi());

  std::vector<std::u16string> adlar16;
  std::size_t gerekli = adlar.size() * sizeof(spooler::YaziciKaydi4);
  for (auto& ad : adlar) {
    adlar16.push_back(utf16(ad));
    gerekli += (adlar16.back().size() + 1) * sizeof(WCHAR);
  }
  *gereken = DWORD(gerekli);
  *donen = 0;
  if (gerekli == 0) return 1;
  if (!tampon || boyut < gerekli) return basarisiz(hata::tamponYetersiz);

  auto* metin = reinterpret_cast<WCHAR*>(tampon + adlar16.size() * sizeof(spooler::YaziciKaydi4));
  for (std::size_t i = 0; i < adlar16.size(); ++i) {
    spooler::YaziciKaydi4 kayit{metin, nullptr, 0};
    std::memcpy(metin, adlar16[i].c_str(), (adlar16[i].size() + 1) * sizeof(WCHAR));
    metin += adlar16[i].size() + 1;
    std::memcpy(tampon + i * sizeof kayit, &kayit, sizeof kayit);
  }
  *donen = DWORD(adlar16.size());
  return 1;
}

BOOL cupsGetDefaultPrinterW(WCHAR* tampon, DWORD* boyut) {
  if (!yuklendi()) return basarisiz(kutuphaneYok);
  if (!boyut) return basarisiz(hata::gecersizParametre);
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);
  std::vector<std::string> adlar;
  if (!adlariSor(b.http, IPP_OP_CUPS_GET_DEFAULT, adlar))
    return basarisiz(cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? hata::dosyaBulunamadi : cupsHatasi());
  if (adlar.empty()) return basarisiz(hata::dosyaBulunamadi);
  auto ad = utf16(adlar.front());
  DWORD gerekli = DWORD(ad.size() + 1);
  if (!tampon || *boyut < gerekli) {
    *boyut = gerekli;
    return basarisiz(hata::tamponYetersiz);
  }
  std::memcpy(tampon, ad.c_str(), gerekli * sizeof(WCHAR));
  *boyut = gerekli;
  return 1;
}

BOOL cupsOpenPrinterW(WCHAR* ad16, HANDLE* h, void*) {
  if (!yuklendi()) return basarisiz(kutuphaneYok);
  if (!h) return basarisiz(hata::gecersizParametre);
  if (!ad16 || !*ad16) return basarisiz(hata::gecersizYaziciAdi);
  std::string ad = u8(ad16, SIZE_MAX);
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);

  // Opening checks that the queue is there, as the Windows spooler does.
  char uri[HTTP_MAX_URI];
  cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0, "/printers/%s", ad.c_str());
  ipp_t* istek = cups().ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  cups().ippAddString(istek, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  cups().ippAddString(istek, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* yanit = cups().cupsDoRequest(b.http, istek, "/");
  bool var = yanit && cups().cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  cups().ippDelete(yanit);
  if (!var) return basarisiz(cupsHatasi());

  auto* y = new Yazici{ad, b.http};
  b.http = nullptr;
  std::lock_guard k(tutamacKilidi);
  tutamaclar.insert(y);
  *h = y;
  return 1;
}

DWORD cupsStartDocPrinterW(HANDLE h, DWORD seviye, std::uint8_t* bilgi) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (seviye != 1) return basarisiz(hata::gecersizDuzey);
  if (!bilgi) return basarisiz(hata::gecersizParametre);
  if (y->is) return basarisiz(yaziciDurumuGecersiz);
  spooler::BelgeKaydi1 belge;
  std::memcpy(&belge, bilgi, sizeof belge);
  // No data type means the printer's default, which for these queues is RAW.
  if (belge.pDatatype && strcasecmp(u8(belge.pDatatype, SIZE_MAX).c_str(), "RAW") != 0)
    return basarisiz(hata::gecersizVeriTuru);
  if (belge.pOutputFile) return basarisiz(hata::desteklenmiyor);

  std::string baslik = belge.pDocName ? u8(belge.pDocName, SIZE_MAX) : std::string();
  int is = cups().cupsCreateJob(y->http, y->ad.c_str(), baslik.c_str(), 0, nullptr);
  if (is <= 0) return basarisiz(cupsHatasi());
  y->is = is;
  y->akisBasladi = false;
  return DWORD(is);
}

/// Ends the open document: the streamed bytes are completed, a job that
/// never got any is cancelled (it would otherwise wait on the server).
bool belgeyiBitir(Yazici* y) {
  bool tamam;
  if (y->akisBasladi) {
    tamam = cups().cupsFinishDocument(y->http, y->ad.c_str()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  } else {
    tamam = cups().cupsCancelJob2(y->http, y->ad.c_str(), y->is, 0) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }
  y->is = 0;
  y->akisBasladi = false;
  return tamam;
}

BOOL cupsStartPagePrinter(HANDLE h) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (!y->is) return basarisiz(hata::belgeBaslamadi);
  return 1;
}

BOOL cupsEndPagePrinter(HANDLE h) { return cupsStartPagePrinter(h); }

BOOL cupsWritePrinter(HANDLE h, void* bayt, DWORD sayi, DWORD* yazilan) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (!yazilan || (!bayt && sayi)) return basarisiz(hata::gecersizParametre);
  if (!y->is) return basarisiz(hata::belgeBaslamadi);
  *yazilan = 0;
  if (!y->akisBasladi) {
    if (cups().cupsStartDocument(y->http, y->ad.c_str(), y->is, nullptr, CUPS_FORMAT_RAW, 1) != HTTP_STATUS_CONTINUE)
      return basarisiz(hata::yazmaHatasi);
    y->akisBasladi = true;
  }
  if (sayi && cups().cupsWriteRequestData(y->http, static_cast<const char*>(bayt), sayi) != HTTP_STATUS_CONTINUE)
    return basarisiz(hata::yazmaHatasi);
  *yazilan = sayi;
  return 1;
}

BOOL cupsEndDocPrinter(HANDLE h) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (!y->is) return basarisiz(hata::belgeBaslamadi);
  return belgeyiBitir(y) ? 1 : basarisiz(hata::yazmaHatasi);
}

BOOL cupsClosePrinter(HANDLE h) {
  Yazici* y;
  {
    std::lock_guard k(tutamacKilidi);
    auto it = tutamaclar.find(static_cast<Yazici*>(h));
    if (it == tutamaclar.end()) return basarisiz(hata::gecersizTutucu);
    y = *it;
    tutamaclar.erase(it);
  }
  if (y->is) belgeyiBitir(y);
  cups().httpClose(y->http);
  delete y;
  return 1;
}

DWORD cupsSonHata() { return sonHataDegeri; }

std::string cupsHataMetni(DWORD kod) {
  switch (kod) {
    case hata::yok: return "The operation completed successfully.";
    case hata::dosyaBulunamadi: return "No default printer is set.";
    case hata::erisimEngellendi: return "Access to the printer is denied.";
    case hata::gecersizTutucu: return "The printer handle is invalid.";
    case hata::bellekYetersiz: return "Not enough memory.";
    case hata::yazmaHatasi: return "The print server did not take the data.";
    case genelHata: return "The print server reported an error.";
    case hata::desteklenmiyor: return "The request is not supported.";
    case hata::gecersizParametre: return "The parameter is incorrect.";
    case hata::tamponYetersiz: return "The data area passed is too small.";
    case hata::gecersizDuzey: return "The level is not supported.";
    case hata::sunucuYok: return "The print server (CUPS) is not reachable.";
    case hata::gecersizYaziciAdi: return "The printer name is invalid.";
    case hata::gecersizVeriTuru: return "The data type is invalid.";
    case yaziciDurumuGecersiz: return "The printer is not accepting jobs.";
    case kutuphaneYok: return "The CUPS library (libcups.so.2) could not be loaded.";
    case hata::belgeBaslamadi: return "No document has been started.";
    default: return "winapi error #" + std::to_string(kod);
  }
}

const spooler::Tablo cupsTablosu = {
    cupsEnumPrintersW,  cupsGetDefaultPrinterW, cupsOpenPrinterW,  cupsStartDocPrinterW,
    cupsStartPagePrinter, cupsWritePrinter,     cupsEndPagePrinter, cupsEndDocPrinter,
    cupsClosePrinter,   cupsSonHata,            cupsHataMetni,
};

}  // namespace

const spooler::Tablo& spooler::sistem() { return cupsTablosu; }
