// A scripted print spooler for tests: it fills a spooler::Tablo whose entry
// points behave like a small Windows spooler (two-call sizing, handles, RAW
// documents), records every call, keeps the bytes of every job, and lets a
// test make any call fail with a chosen error code or block inside a hook.
//
// The table holds plain function pointers, so the state lives in the one
// SahteSpooler that is alive; constructing a second while one lives aborts.
// The fake's calls may come from many threads; each thread has its own last
// error, as with GetLastError.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"

class SahteSpooler {
 public:
  /// One recorded call: the entry point's name, its arguments as text, and
  /// how it ended (false and the code it set as last error on failure).
  ///
  /// Arguments are written as the calls make them readable in a test:
  ///   EnumPrintersW      "6, null, 4, null, 0" / "6, null, 4, tampon, 96"
  ///   GetDefaultPrinterW "null, 0" / "tampon, 11"
  ///   OpenPrinterW       "\"Ofis Lazer\", null"   (name null: "null, null")
  ///   StartDocPrinterW   "h1, 1, {\"Tavrinel etiket\", null, \"RAW\"}"
  ///   WritePrinter       "h1, 7"                (the byte count)
  ///   GetPrinterDriverW  "h1, null, 8, null, 0" (handle, environment, level, buffer, size)
  ///   GetJobW            "h1, 3, 1, null, 0"    (handle, job, level, buffer, size)
  ///   SetJobW            "h1, 3, 0, null, 5"    (handle, job, level, record, command)
  ///   GetPrinterW        "h1, 2, tampon, 136"
  ///   XcvDataW           "h2, \"GetConfigInfo\", 132, 964" (handle, name, in, out sizes)
  ///   the rest           "h1"
  /// Texts are UTF-8; an unpaired surrogate is written as \uD800 and so on.
  /// Handles are "h1", "h2", ... in the order OpenPrinterW gave them, "h?"
  /// for a value the fake never gave.
  struct Cagri {
    std::string ad;
    std::string argumanlar;
    bool basarili = true;
    spooler::DWORD hata = 0;
  };

  /// One document, from StartDocPrinterW on: the printer its handle was
  /// opened for, the docinfo fields, the bytes of every WritePrinter call on
  /// it, one after the other, and whether EndDocPrinter has closed it.
  struct Is {
    spooler::DWORD no = 0;  // what StartDocPrinterW returned: 1, 2, ... for the fake's life
    std::string yazici;
    std::optional<std::string> belge;
    std::optional<std::string> cikti;
    std::optional<std::string> tur;
    std::string bayt;
    int yazmaSayisi = 0;
    bool bitti = false;
    bool silindi = false;  // SetJobW removed it from the queue
  };

  /// How the next call of one entry point ends. No `hata`: the fake's own
  /// behaviour. With `hata`: the call fails with that last error and has no
  /// effect. `yazilan` (WritePrinter only): the count of bytes written that
  /// a successful call reports instead of the true count; the job keeps
  /// only that many of the bytes (a short write).
  struct Senaryo {
    std::optional<spooler::DWORD> hata{};
    std::optional<spooler::DWORD> yazilan{};
  };

  SahteSpooler();
  ~SahteSpooler();
  SahteSpooler(const SahteSpooler&) = delete;
  SahteSpooler& operator=(const SahteSpooler&) = delete;

  /// The table whose entry points reach this fake.
  const spooler::Tablo& tablo() const;

  /// The printers EnumPrintersW lists, in order, as UTF-8 names.
  void yazicilariAyarla(const std::vector<std::string>& adlar);
  /// The same with exact UTF-16 units; nullopt is a record whose name pointer is null.
  void yaziciKayitlariniAyarla(std::vector<std::optional<std::u16string>> kayitlar);

  /// The system default GetDefaultPrinterW gives; it need not be listed.
  void varsayilaniAyarla(std::string_view utf8);
  /// The same with exact units; nullopt: no system default (the initial state).
  void varsayilaniAyarla(std::optional<std::u16string> ad);

  /// The JOB_INFO_1 status GetJobW gives for job `no` from now on; nullopt:
  /// the job has left the spooler (GetJobW fails with "invalid parameter").
  /// A job nothing was set for is spooling while its document is open and
  /// has left once it ended, as a RAW job leaves the Windows queue.
  /// SetJobW's delete command (at level 0, with no record) takes a job that
  /// GetJobW finds out of the queue: from then on it has left; a job GetJobW
  /// does not find fails it with "invalid parameter", as on Windows.
  void isDurumuAyarla(spooler::DWORD no, std::optional<spooler::DWORD> bayraklar);
  /// The PRINTER_INFO_2 status, attributes and job count that GetPrinterW
  /// and level-2 listings give for printer `ad` (UTF-8); all 0 by default.
  void yaziciDurumuAyarla(std::string_view ad, spooler::DWORD bayraklar,
                          spooler::DWORD nitelikler = 0, spooler::DWORD isSayisi = 0);
  /// The DRIVER_INFO_8 attributes of printer `ad`'s driver (0 by default;
  /// spooler::xpsSurucusu: an XPS driver, whose documents may also be
  /// "XPS_PASS"; every printer takes "RAW").
  /// `kayitBoyutu`: the bytes its record asks for, its texts included (a
  /// real driver's list of files can take several KiB); at least the
  /// record's own size.
  void surucuAyarla(std::string_view ad, spooler::DWORD nitelikler, spooler::DWORD kayitBoyutu = 0);
  /// The port and driver names that GetPrinterW gives for printer `ad`
  /// (none by default; an empty text: none).
  void portAyarla(std::string_view ad, std::string_view port, std::string_view surucu);
  /// Makes OpenPrinterW open ",XcvPort <port>" and XcvDataW answer
  /// "GetConfigInfo" (version 1) on it with `veri`; nothing: the monitor
  /// answers "not supported", as a port of another monitor does.
  void portVerisiAyarla(std::string_view port, std::optional<spooler::PortVerisi1> veri);
  /// Whether the table says that the spooler keeps finished jobs (CUPS) or
  /// not (Windows, the default).
  void bitenIsleriTutar(bool tutar);

  /// Queues how the coming calls of `cagri` (an entry point's name) end, one
  /// entry per call; calls beyond the queue behave as the fake does.
  void senaryoEkle(std::string_view cagri, Senaryo senaryo);
  /// Shorthand: the next call of `cagri` fails with last error `kod`.
  void basarisizOlsun(std::string_view cagri, spooler::DWORD kod);

  /// The message text hataMetni gives for `kod`; codes without one give
  /// "winapi error #<kod>", as the real table does for unknown codes, and 0
  /// gives metin::nedenYok, as the real tables do.
  void mesajAyarla(spooler::DWORD kod, std::string metin);

  /// Runs `kanca` at the start of every call of `cagri`, on the calling
  /// thread and outside the fake's lock, before the call is recorded: it may
  /// block (a hanging spooler) or change the fake's printers. An empty
  /// function removes the hook.
  void kancaKur(std::string_view cagri, std::function<void()> kanca);

  /// Every call so far, in the order the calls finished.
  std::vector<Cagri> cagrilar() const;
  /// The same as "Ad(argumanlar)" texts, the result left out.
  std::vector<std::string> cagriMetinleri() const;
  /// Every document so far, in the order StartDocPrinterW created them.
  std::vector<Is> isler() const;
  /// Handles opened and not yet closed.
  int acikTutamaclar() const;
  /// Whether calls are recorded (on from the start). A process that serves
  /// for hours and never reads them turns it off: a call then costs no text.
  void cagrilariKaydet(bool kaydet);
  /// Forgets the recorded calls and documents (printers, default, scripts,
  /// messages and hooks stay).
  void kayitlariSil();

  /// Sets the calling thread's last error, as SetLastError does.
  static void sonHatayiAyarla(spooler::DWORD kod);

  struct Durum;

 private:
  Durum* durum_;
};

/// The fake that TavrinelZebraAjaniSahte prints to, set from its environment
/// when first called (spooler_sahte_sistem.cpp); finished documents are
/// dropped at once, as Windows drops a sent job.
const spooler::Tablo& ortamdanSahteSpooler();
