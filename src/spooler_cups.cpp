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

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <memory>
#include <mutex>
#include <strings.h>
#include <unordered_set>

#include "kayit_paketi.h"
#include "kutuphane_posix.h"
#include "log.h"
#include "metin.h"
#include "spooler.h"
#include "spooler_cups.h"
#include "yazici_sorgusu.h"
#include "utf16.h"

namespace {

using spooler::BOOL;
using spooler::DWORD;
using spooler::HANDLE;
using spooler::WCHAR;
namespace hata = spooler::hata;

// Codes of this layer beyond the shared ones.
constexpr DWORD genelHata = 31;               // ERROR_GEN_FAILURE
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
  decltype(&::cupsUser) cupsUser;
  decltype(&::cupsCancelJob2) cupsCancelJob2;
  decltype(&::cupsStartDocument) cupsStartDocument;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;
  decltype(&::ippAddStrings) ippAddStrings;
  decltype(&::ippAddInteger) ippAddInteger;
  decltype(&::ippGetInteger) ippGetInteger;
  decltype(&::ippGetBoolean) ippGetBoolean;
  decltype(&::ippGetCount) ippGetCount;
  decltype(&::ippGetName) ippGetName;
  decltype(&::ippGetGroupTag) ippGetGroupTag;
  decltype(&::ippFirstAttribute) ippFirstAttribute;
  decltype(&::ippNextAttribute) ippNextAttribute;
  decltype(&::cupsGetResponse) cupsGetResponse;
  decltype(&::ippGetStatusCode) ippGetStatusCode;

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
    k.bul("cupsUser", cupsUser);
    k.bul("cupsCancelJob2", cupsCancelJob2);
    k.bul("cupsStartDocument", cupsStartDocument);
    k.bul("cupsWriteRequestData", cupsWriteRequestData);
    k.bul("ippAddStrings", ippAddStrings);
    k.bul("ippAddInteger", ippAddInteger);
    k.bul("ippGetInteger", ippGetInteger);
    k.bul("ippGetBoolean", ippGetBoolean);
    k.bul("ippGetCount", ippGetCount);
    k.bul("ippGetName", ippGetName);
    k.bul("ippGetGroupTag", ippGetGroupTag);
    k.bul("ippFirstAttribute", ippFirstAttribute);
    k.bul("ippNextAttribute", ippNextAttribute);
    k.bul("cupsGetResponse", cupsGetResponse);
    k.bul("ippGetStatusCode", ippGetStatusCode);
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

struct YaziciAlanlari;

/// A printer handle: the queue, its connection, and the job in progress.
/// A port handle (",XcvPort <device URI>") holds the URI and no connection.
struct Yazici {
  std::string ad;
  http_t* http = nullptr;
  int is = 0;                // CUPS job id while a document is open
  bool akisBasladi = false;  // cupsStartDocument has been sent
  bool port = false;
  /// What a GetPrinterW call that only asked the record's size read, for
  /// the call with the buffer that follows it: one request for the pair.
  std::unique_ptr<YaziciAlanlari> okunan;
  std::chrono::steady_clock::time_point okunduguAn;
};

std::mutex tutamacKilidi;
std::unordered_set<Yazici*> tutamaclar;

/// The printer handle `h`, or the port handle when `port`; null for any other.
Yazici* tutamac(HANDLE h, bool port = false) {
  std::lock_guard k(tutamacKilidi);
  auto it = tutamaclar.find(static_cast<Yazici*>(h));
  return it == tutamaclar.end() || (*it)->port != port ? nullptr : *it;
}

// The agent has no one to ask for a password: libcups must not prompt.
const char* sifreYok(const char*, http_t*, const char*, const char*, void*) { return nullptr; }

http_t* baglan() {
  cups().cupsSetPasswordCB2(sifreYok, nullptr);  // per thread, like the rest of libcups' state
  http_t* http = cups().httpConnect2(cups().cupsServer(), cups().ippPort(), nullptr, AF_UNSPEC,
                                     cups().cupsEncryption(), 1, baglantiSuresiMs, nullptr);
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

/// The printer's URI on the server, as CUPS names its queues.
std::string yaziciUrisi(const std::string& ad) {
  char uri[HTTP_MAX_URI];
  cups().httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", 0,
                          "/printers/%s", ad.c_str());
  return uri;
}

/// Frees an IPP message that libcups handed over.
struct IppSilici {
  void operator()(ipp_t* m) const { cups().ippDelete(m); }
};
using IppMesaji = std::unique_ptr<ipp_t, IppSilici>;

/// One IPP request and its reply: the operation's attributes are added in
/// the order they go on the wire, gonder() sends it once (libcups takes
/// the request), and the reply lives as long as the object.
class IppIstegi {
 public:
  explicit IppIstegi(ipp_op_t islem) : istek_(cups().ippNewRequest(islem)) {}

  /// The printer the operation is about, as its URI.
  IppIstegi& yazici(const std::string& ad) {
    cups().ippAddString(istek_.get(), IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                        yaziciUrisi(ad).c_str());
    return *this;
  }
  /// A text or name attribute of the operation.
  IppIstegi& deger(ipp_tag_t tur, const char* ad, const char* metin) {
    cups().ippAddString(istek_.get(), IPP_TAG_OPERATION, tur, ad, nullptr, metin);
    return *this;
  }
  IppIstegi& is(int no) {
    cups().ippAddInteger(istek_.get(), IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", no);
    return *this;
  }
  /// The one attribute the reply is to carry.
  IppIstegi& istenen(const char* ad) {
    cups().ippAddString(istek_.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                        nullptr, ad);
    return *this;
  }
  /// The attributes the reply is to carry.
  template <std::size_t N>
  IppIstegi& istenenler(const std::array<const char*, N>& adlar) {
    cups().ippAddStrings(istek_.get(), IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                         int(N), nullptr, adlar.data());
    return *this;
  }

  /// Sends the request over `http` and reads the reply; whether the server
  /// answered with success. A failure's status is the calling thread's last
  /// CUPS error, which cupsHatasi() reads.
  bool gonder(http_t* http) {
    yanit_.reset(cups().cupsDoRequest(http, istek_.release(), "/"));
    return yanit_ && cups().cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE;
  }

  /// The reply; null before gonder() or when none came.
  ipp_t* yanit() const { return yanit_.get(); }

 private:
  IppMesaji istek_;
  IppMesaji yanit_;
};

/// The printer-name values of a CUPS operation on the server.
bool adlariSor(http_t* http, ipp_op_t islem, std::vector<std::string>& adlar) {
  IppIstegi istek(islem);
  istek.istenen("printer-name");
  const bool tamam = istek.gonder(http);
  ipp_t* yanit = istek.yanit();
  if (tamam)
    for (ipp_attribute_t* a = cups().ippFindAttribute(yanit, "printer-name", IPP_TAG_NAME); a;
         a = cups().ippFindNextAttribute(yanit, "printer-name", IPP_TAG_NAME))
      if (const char* ad = cups().ippGetString(a, 0, nullptr)) adlar.emplace_back(ad);
  return tamam;
}

std::u16string utf16(const std::string& s) {
  auto b = u16(s);
  return b ? std::u16string(b.get()) : std::u16string();
}

// ---- Printer and job state in Windows' terms ----------------------------------

namespace yzb = spooler::yazici;
namespace isb = spooler::is;

/// The printer-state-reasons keywords that have a Windows printer flag. A
/// keyword may carry "-error", "-warning" or "-report"; the flag is the same.
struct Neden {
  std::string_view anahtar;
  DWORD bayrak;
};
constexpr std::array<Neden, 11> bilinenNedenler = {{
    {"offline", yzb::cevrimdisi},
    {"connecting-to-device", yzb::cevrimdisi},
    {"media-empty", yzb::kagitBitti},
    {"media-needed", yzb::kagitBitti},
    {"door-open", yzb::kapakAcik},
    {"cover-open", yzb::kapakAcik},
    {"media-jam", yzb::kagitSikisti},
    {"marker-supply-empty", yzb::seritBitti},
    {"toner-empty", yzb::seritBitti},
    {"paused", yzb::duraklatildi},
    {"none", 0},
}};

/// Keywords that say nothing is wrong, though they carry no suffix.
constexpr std::array<std::string_view, 3> bilgiNedenleri = {"cups-waiting-for-job-completed",
                                                            "moving-to-paused", "shutdown"};

/// Each keyword this layer could not name is logged once, so a printer's
/// own words reach a person instead of vanishing into "hata".
void bilinmeyeniYaz(std::string_view anahtar) {
  static std::mutex kilit;
  static std::set<std::string, std::less<>> yazilanlar;
  {
    std::lock_guard k(kilit);
    if (yazilanlar.size() >= 64 || !yazilanlar.emplace(anahtar).second) return;
  }
  logYaz("bilinmeyen yazici durumu: " + logKacisi(anahtar));
}

}  // namespace

DWORD cupsNedenBayragi(std::string_view anahtar) {
  std::string_view kok = anahtar;
  bool bilgi = false;
  for (std::string_view ek : {"-error", "-warning", "-report"}) {
    if (kok.size() > ek.size() && kok.ends_with(ek)) {
      kok.remove_suffix(ek.size());
      bilgi = ek != "-error";
      break;
    }
  }
  for (const Neden& n : bilinenNedenler)
    if (kok == n.anahtar) return n.bayrak;
  for (std::string_view b : bilgiNedenleri)
    if (kok == b) return 0;
  // A warning or a report of something we have no word for stops nothing.
  bilinmeyeniYaz(anahtar);
  return bilgi ? 0 : yzb::hata;
}

DWORD cupsYaziciBayraklari(int durum, const std::vector<std::string>& nedenler,
                           bool isKabulEdiyor) {
  DWORD b = 0;
  if (durum == IPP_PSTATE_PROCESSING) b |= yzb::basiyor;
  if (durum == IPP_PSTATE_STOPPED) b |= yzb::duraklatildi;
  for (auto& n : nedenler) b |= cupsNedenBayragi(n);
  if (!isKabulEdiyor) b |= yzb::kullanilamaz;
  return b;
}

DWORD cupsIsBayraklari(int durum) {
  switch (durum) {
    case IPP_JSTATE_HELD:
      return isb::duraklatildi;
    case IPP_JSTATE_PROCESSING:
      return isb::basiliyor;
    case IPP_JSTATE_STOPPED:
      return isb::hata;
    case IPP_JSTATE_CANCELED:
    case IPP_JSTATE_ABORTED:
      return isb::silindi;
    case IPP_JSTATE_COMPLETED:
      return isb::basildi | isb::tamamlandi;
    default:
      return 0;  // pending: queued
  }
}

namespace {

/// The state attributes of one printer in a reply, from `a` on, up to the
/// next group.
struct YaziciAlanlari {
  std::string ad;
  std::string aygitUrisi;  // device-uri: where the queue sends its jobs
  std::string model;       // printer-make-and-model: the driver's name
  int durum = IPP_PSTATE_IDLE;
  std::vector<std::string> nedenler;
  bool isKabulEdiyor = true;
  int isSayisi = 0;

  DWORD bayraklar() const { return cupsYaziciBayraklari(durum, nedenler, isKabulEdiyor); }
};

constexpr std::array<const char*, 5> yaziciAlanAdlari = {
    "printer-name", "printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
    "queued-job-count"};

/// What GetPrinterW asks: the state and the two texts of its record that
/// say where the queue prints (the port) and through what (the driver).
constexpr std::array<const char*, 7> tekYaziciAlanAdlari = {
    "printer-name",     "printer-state", "printer-state-reasons", "printer-is-accepting-jobs",
    "queued-job-count", "device-uri",    "printer-make-and-model"};

/// Every printer group of a reply, in order. The server writes a group's
/// attributes in its own order, so a group, not its name, starts a printer.
std::vector<YaziciAlanlari> yaziciAlanlariniOku(ipp_t* yanit) {
  std::vector<YaziciAlanlari> liste;
  const Cups& c = cups();
  bool yeniGrup = true;
  for (ipp_attribute_t* a = c.ippFirstAttribute(yanit); a; a = c.ippNextAttribute(yanit)) {
    const char* ad = c.ippGetName(a);
    if (!ad) {  // a separator between two printers
      yeniGrup = true;
      continue;
    }
    if (c.ippGetGroupTag(a) != IPP_TAG_PRINTER) continue;
    if (yeniGrup) liste.emplace_back();
    yeniGrup = false;
    auto& y = liste.back();
    const std::string_view n = ad;
    if (n == "printer-name") {
      if (const char* v = c.ippGetString(a, 0, nullptr)) y.ad = v;
    } else if (n == "printer-state") {
      y.durum = c.ippGetInteger(a, 0);
    } else if (n == "printer-is-accepting-jobs") {
      y.isKabulEdiyor = c.ippGetBoolean(a, 0);
    } else if (n == "queued-job-count") {
      y.isSayisi = c.ippGetInteger(a, 0);
    } else if (n == "device-uri") {
      if (const char* v = c.ippGetString(a, 0, nullptr)) y.aygitUrisi = v;
    } else if (n == "printer-make-and-model") {
      if (const char* v = c.ippGetString(a, 0, nullptr)) y.model = v;
    } else if (n == "printer-state-reasons") {
      for (int i = 0; i < c.ippGetCount(a); ++i)
        if (const char* v = c.ippGetString(a, i, nullptr)) y.nedenler.emplace_back(v);
    }
  }
  return liste;
}

BOOL cupsEnumPrintersW(DWORD, WCHAR*, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                       DWORD* gereken, DWORD* donen) {
  if (!yuklendi()) return basarisiz(kutuphaneYok);
  if (!gereken || !donen) return basarisiz(hata::gecersizParametre);
  if (seviye != 4 && seviye != 2) return basarisiz(hata::gecersizDuzey);
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);
  std::vector<YaziciAlanlari> yazicilar;
  if (seviye == 4) {
    std::vector<std::string> adlar;
    // A server without queues answers "not found": that is an empty list.
    if (!adlariSor(b.http, IPP_OP_CUPS_GET_PRINTERS, adlar) &&
        cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
      return basarisiz(cupsHatasi());
    yazicilar.resize(adlar.size());
    for (std::size_t i = 0; i < adlar.size(); ++i) yazicilar[i].ad = std::move(adlar[i]);
  } else {
    // One request for every printer, with only the attributes the state needs.
    IppIstegi istek(IPP_OP_CUPS_GET_PRINTERS);
    istek.istenenler(yaziciAlanAdlari);
    const bool tamam = istek.gonder(b.http);
    if (tamam) yazicilar = yaziciAlanlariniOku(istek.yanit());
    if (!tamam && cups().cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
      return basarisiz(cupsHatasi());
  }

  KayitPaketi paket(seviye == 2 ? sizeof(spooler::YaziciKaydi2) : sizeof(spooler::YaziciKaydi4));
  for (auto& y : yazicilar) paket.ekle({utf16(y.ad)});
  *gereken = DWORD(paket.boyut());
  *donen = 0;
  if (paket.boyut() == 0) return 1;
  if (!paket.sigar(tampon, boyut)) return basarisiz(hata::tamponYetersiz);
  if (seviye == 2)
    paket.yaz(tampon, [&](std::size_t i, const KayitPaketi::Yerler& yer) {
      spooler::YaziciKaydi2 kayit{};
      kayit.pPrinterName = yer[0];
      kayit.Status = yazicilar[i].bayraklar();
      kayit.cJobs = DWORD(std::max(0, yazicilar[i].isSayisi));
      return kayit;
    });
  else
    paket.yaz(tampon, [](std::size_t, const KayitPaketi::Yerler& yer) {
      return spooler::YaziciKaydi4{yer[0], nullptr, 0};
    });
  *donen = DWORD(paket.kayitSayisi());
  return 1;
}

BOOL cupsGetDefaultPrinterW(WCHAR* tampon, DWORD* boyut) {
  if (!yuklendi()) return basarisiz(kutuphaneYok);
  if (!boyut) return basarisiz(hata::gecersizParametre);
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);
  std::vector<std::string> adlar;
  if (!adlariSor(b.http, IPP_OP_CUPS_GET_DEFAULT, adlar))
    return basarisiz(cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND ? hata::dosyaBulunamadi
                                                                          : cupsHatasi());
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
  // A queue's port is its device URI; its handle needs no server.
  const std::u16string_view ad16g(ad16);
  if (ad16g.starts_with(spooler::xcvPortOnEki)) {
    auto* y = new Yazici{u8(ad16 + spooler::xcvPortOnEki.size(), SIZE_MAX)};
    y->port = true;
    std::lock_guard k(tutamacKilidi);
    tutamaclar.insert(y);
    *h = y;
    return 1;
  }
  Baglanti b;
  if (!b.http) return basarisiz(hata::sunucuYok);

  // Opening checks that the queue is there, as the Windows spooler does.
  IppIstegi istek(IPP_OP_GET_PRINTER_ATTRIBUTES);
  istek.yazici(ad).istenen("printer-name");
  if (!istek.gonder(b.http)) return basarisiz(cupsHatasi());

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
  // Create-Job goes straight over the handle's connection: OpenPrinterW has
  // found the queue, and cupsCreateJob would look it up twice more, its
  // printer's whole description read into libcups' one string pool, which
  // every print thread locks for each string.
  IppIstegi istek(IPP_OP_CREATE_JOB);
  istek.yazici(y->ad)
      .deger(IPP_TAG_NAME, "requesting-user-name", cups().cupsUser())
      .deger(IPP_TAG_NAME, "job-name", baslik.c_str());
  const bool tamam = istek.gonder(y->http);
  ipp_attribute_t* no =
      tamam ? cups().ippFindAttribute(istek.yanit(), "job-id", IPP_TAG_INTEGER) : nullptr;
  const int is = no ? cups().ippGetInteger(no, 0) : 0;
  if (!tamam) return basarisiz(cupsHatasi());
  if (is <= 0) return basarisiz(genelHata);
  y->is = is;
  y->akisBasladi = false;
  return DWORD(is);
}

/// Whether the server has the document of job `is`, asked over a connection
/// of its own: it holds a document, or the job has started or finished
/// printing (a job made without its document waits, held). Nothing when
/// the server cannot say, with the Windows code in `kod`.
std::optional<bool> belgeSunucuda(http_t* http, const std::string& ad, int is, DWORD& kod) {
  static constexpr std::array<const char*, 2> alanlar = {"job-state", "number-of-documents"};
  IppIstegi istek(IPP_OP_GET_JOB_ATTRIBUTES);
  istek.yazici(ad).is(is).istenenler(alanlar);
  const bool tamam = istek.gonder(http);
  ipp_t* yanit = istek.yanit();
  ipp_attribute_t* durum =
      tamam ? cups().ippFindAttribute(yanit, "job-state", IPP_TAG_ENUM) : nullptr;
  ipp_attribute_t* sayi =
      tamam ? cups().ippFindAttribute(yanit, "number-of-documents", IPP_TAG_INTEGER) : nullptr;
  const int d = durum ? cups().ippGetInteger(durum, 0) : 0;
  const int n = sayi ? cups().ippGetInteger(sayi, 0) : 0;
  if (!tamam || !durum) {
    kod = tamam ? genelHata : cupsHatasi();
    return std::nullopt;
  }
  return n > 0 || d == IPP_JSTATE_PROCESSING || d == IPP_JSTATE_COMPLETED;
}

/// Ends the open document; the Windows code of the failure, or none. The
/// streamed bytes count as taken only when the server confirms the
/// document: libcups reports a reply that never came (the connection
/// closed) as the status of the request before, so the reply itself is
/// read. Without its confirmation the job is asked about on a new
/// connection: one that has its document only lost the answer; one that
/// has none can never print and is cancelled, so that it does not wait on
/// the server; a job the server cannot tell about stays as it is, its
/// outcome unknown. A job that never got a byte is cancelled.
DWORD belgeyiBitir(Yazici* y) {
  const int is = y->is;
  const bool akis = y->akisBasladi;
  y->is = 0;
  y->akisBasladi = false;
  if (!akis)
    return cups().cupsCancelJob2(y->http, y->ad.c_str(), is, 0) <= IPP_STATUS_OK_EVENTS_COMPLETE
               ? hata::yok
               : hata::yazmaHatasi;

  const std::string kaynak = "/printers/" + y->ad;
  const IppMesaji yanit(cups().cupsGetResponse(y->http, kaynak.c_str()));
  const bool onaylandi =
      yanit && cups().ippGetStatusCode(yanit.get()) <= IPP_STATUS_OK_EVENTS_COMPLETE;
  if (onaylandi) return hata::yok;

  Baglanti b;
  if (!b.http) return hata::sunucuYok;
  DWORD kod = hata::yok;
  const std::optional<bool> sunucuda = belgeSunucuda(b.http, y->ad, is, kod);
  if (!sunucuda) return kod;
  if (*sunucuda) return hata::yok;
  cups().cupsCancelJob2(b.http, y->ad.c_str(), is, 0);
  return hata::isIptalEdildi;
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
    if (cups().cupsStartDocument(y->http, y->ad.c_str(), y->is, nullptr, CUPS_FORMAT_RAW, 1) !=
        HTTP_STATUS_CONTINUE)
      return basarisiz(hata::yazmaHatasi);
    y->akisBasladi = true;
  }
  if (sayi && cups().cupsWriteRequestData(y->http, static_cast<const char*>(bayt), sayi) !=
                  HTTP_STATUS_CONTINUE)
    return basarisiz(hata::yazmaHatasi);
  *yazilan = sayi;
  return 1;
}

BOOL cupsEndDocPrinter(HANDLE h) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (!y->is) return basarisiz(hata::belgeBaslamadi);
  const DWORD kod = belgeyiBitir(y);
  return kod == hata::yok ? 1 : basarisiz(kod);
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
  if (y->http) cups().httpClose(y->http);
  delete y;
  return 1;
}

BOOL cupsGetPrinterDriverW(HANDLE h, WCHAR*, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                           DWORD* gereken) {
  if (!tutamac(h)) return basarisiz(hata::gecersizTutucu);
  if (seviye != 8) return basarisiz(hata::gecersizDuzey);
  if (!gereken) return basarisiz(hata::gecersizParametre);
  *gereken = sizeof(spooler::SurucuKaydi8);
  if (!tampon || boyut < sizeof(spooler::SurucuKaydi8)) return basarisiz(hata::tamponYetersiz);
  // A CUPS queue has no Windows driver, so never an XPS one.
  const spooler::SurucuKaydi8 kayit{};
  std::memcpy(tampon, &kayit, sizeof kayit);
  return 1;
}

BOOL cupsGetJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t* tampon, DWORD boyut,
                 DWORD* gereken) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (seviye != 1) return basarisiz(hata::gecersizDuzey);
  if (!gereken) return basarisiz(hata::gecersizParametre);
  *gereken = sizeof(spooler::IsKaydi1);
  if (!tampon || boyut < sizeof(spooler::IsKaydi1)) return basarisiz(hata::tamponYetersiz);

  IppIstegi istek(IPP_OP_GET_JOB_ATTRIBUTES);
  istek.yazici(y->ad).is(int(no)).istenen("job-state");
  const bool tamam = istek.gonder(y->http);
  ipp_attribute_t* durum =
      tamam ? cups().ippFindAttribute(istek.yanit(), "job-state", IPP_TAG_ENUM) : nullptr;
  const int d = durum ? cups().ippGetInteger(durum, 0) : 0;
  // A job the server no longer knows is, to Windows, a number that names no job.
  if (!tamam) {
    const bool yok = cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    return basarisiz(yok ? hata::gecersizParametre : cupsHatasi());
  }
  if (!durum) return basarisiz(genelHata);
  spooler::IsKaydi1 kayit{};
  kayit.JobId = no;
  kayit.Status = cupsIsBayraklari(d);
  std::memcpy(tampon, &kayit, sizeof kayit);
  return 1;
}

BOOL cupsSetJobW(HANDLE h, DWORD no, DWORD seviye, std::uint8_t*, DWORD komut) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (seviye != 0) return basarisiz(hata::gecersizDuzey);
  if (komut != spooler::isSil) return basarisiz(hata::desteklenmiyor);
  // Cancelled, not purged: the job stays in the server's history as
  // cancelled, which is what a later look at it reports.
  if (cups().cupsCancelJob2(y->http, y->ad.c_str(), int(no), 0) <= IPP_STATUS_OK_EVENTS_COMPLETE)
    return 1;
  const bool yok = cups().cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
  return basarisiz(yok ? hata::gecersizParametre : cupsHatasi());
}

BOOL cupsGetPrinterW(HANDLE h, DWORD seviye, std::uint8_t* tampon, DWORD boyut, DWORD* gereken) {
  Yazici* y = tutamac(h);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (seviye != 2) return basarisiz(hata::gecersizDuzey);
  if (!gereken) return basarisiz(hata::gecersizParametre);
  // The record's size depends on the texts, so the sizing call reads the
  // printer; the call with the buffer right after it takes that reading.
  std::unique_ptr<YaziciAlanlari> alan = std::move(y->okunan);
  if (alan && std::chrono::steady_clock::now() - y->okunduguAn > std::chrono::seconds(1))
    alan.reset();
  if (!alan) {
    IppIstegi istek(IPP_OP_GET_PRINTER_ATTRIBUTES);
    istek.yazici(y->ad).istenenler(tekYaziciAlanAdlari);
    const bool tamam = istek.gonder(y->http);
    std::vector<YaziciAlanlari> alanlar;
    if (tamam) alanlar = yaziciAlanlariniOku(istek.yanit());
    if (!tamam) return basarisiz(cupsHatasi());
    if (alanlar.empty()) return basarisiz(genelHata);
    alan = std::make_unique<YaziciAlanlari>(std::move(alanlar.front()));
  }

  KayitPaketi paket(sizeof(spooler::YaziciKaydi2));
  paket.ekle({utf16(y->ad), utf16(alan->aygitUrisi), utf16(alan->model)});
  *gereken = DWORD(paket.boyut());
  if (!paket.sigar(tampon, boyut)) {
    y->okunan = std::move(alan);
    y->okunduguAn = std::chrono::steady_clock::now();
    return basarisiz(hata::tamponYetersiz);
  }

  paket.yaz(tampon, [&](std::size_t, const KayitPaketi::Yerler& yer) {
    spooler::YaziciKaydi2 kayit{};
    kayit.pPrinterName = yer[0];
    kayit.pPortName = yer[1];
    kayit.pDriverName = yer[2];
    kayit.Status = alan->bayraklar();
    kayit.cJobs = DWORD(std::max(0, alan->isSayisi));
    return kayit;
  });
  return 1;
}

/// "GetConfigInfo" on a port handle: a socket:// device URI is a raw TCP
/// port, given as the Standard TCP/IP port monitor gives its record; the
/// monitor's answer for any other URI is "not supported".
BOOL cupsXcvDataW(HANDLE h, const WCHAR* ad, std::uint8_t*, DWORD, std::uint8_t* cikti,
                  DWORD ciktiBoyu, DWORD* gereken, DWORD* durum) {
  Yazici* y = tutamac(h, /*port=*/true);
  if (!y) return basarisiz(hata::gecersizTutucu);
  if (!ad || !gereken || !durum) return basarisiz(hata::gecersizParametre);
  if (std::u16string_view(ad) != u"GetConfigInfo") {
    *durum = hata::desteklenmiyor;
    return 1;
  }
  *gereken = sizeof(spooler::PortVerisi1);
  const auto adres = soketUrisi(y->ad);
  if (!adres) {
    *durum = hata::desteklenmiyor;
    return 1;
  }
  if (!cikti || ciktiBoyu < sizeof(spooler::PortVerisi1)) {
    *durum = hata::tamponYetersiz;
    return 1;
  }
  spooler::PortVerisi1 p{};
  p.dwVersion = 1;
  p.dwProtocol = spooler::hamTcp;
  p.cbSize = sizeof p;
  const std::u16string makine = utf16(adres->makine);
  if (makine.size() >= std::size(p.sztHostAddress)) {
    *durum = hata::desteklenmiyor;
    return 1;
  }
  std::memcpy(p.sztHostAddress, makine.c_str(), (makine.size() + 1) * sizeof(WCHAR));
  p.dwPortNumber = adres->port;
  std::memcpy(cikti, &p, sizeof p);
  *durum = hata::yok;
  return 1;
}

DWORD cupsSonHata() { return sonHataDegeri; }

std::string cupsHataMetni(DWORD kod) {
  switch (kod) {
    case hata::yok:  // a failure with no reason given
      return metin::nedenYok;
    case hata::dosyaBulunamadi:
      return "No default printer is set.";
    case hata::erisimEngellendi:
      return "Access to the printer is denied.";
    case hata::gecersizTutucu:
      return "The printer handle is invalid.";
    case hata::bellekYetersiz:
      return "Not enough memory.";
    case hata::yazmaHatasi:
      return "The print server did not take the data.";
    case genelHata:
      return "The print server reported an error.";
    case hata::desteklenmiyor:
      return "The request is not supported.";
    case hata::gecersizParametre:
      return "The parameter is incorrect.";
    case hata::tamponYetersiz:
      return "The data area passed is too small.";
    case hata::gecersizDuzey:
      return "The level is not supported.";
    case hata::sunucuYok:
      return "The print server (CUPS) is not reachable.";
    case hata::gecersizYaziciAdi:
      return "The printer name is invalid.";
    case hata::gecersizVeriTuru:
      return "The data type is invalid.";
    case yaziciDurumuGecersiz:
      return "The printer is not accepting jobs.";
    case kutuphaneYok:
      return "The CUPS library (libcups.so.2) could not be loaded.";
    case hata::belgeBaslamadi:
      return "No document has been started.";
    case hata::isIptalEdildi:
      return "The print server did not confirm the document; the job was cancelled.";
    default:
      return metin::metniYokHata(kod);
  }
}

const spooler::Tablo cupsTablosu = {
    cupsEnumPrintersW,
    cupsGetDefaultPrinterW,
    cupsOpenPrinterW,
    cupsStartDocPrinterW,
    cupsStartPagePrinter,
    cupsWritePrinter,
    cupsEndPagePrinter,
    cupsEndDocPrinter,
    cupsClosePrinter,
    cupsGetPrinterDriverW,
    cupsGetJobW,
    cupsSetJobW,
    cupsGetPrinterW,
    cupsXcvDataW,
    cupsSonHata,
    cupsHataMetni,
    // CUPS keeps finished jobs in its history.
    /*bitenIsleriTutar=*/true,
};

}  // namespace

const spooler::Tablo& spooler::sistem() { return cupsTablosu; }
