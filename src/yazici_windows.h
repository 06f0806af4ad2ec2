// Printer list, default printer, the RAW job and the questions after one
// job, written once against the spooler table of spooler.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"

/// The spooler's printer names in its order; empty on any failure.
std::vector<std::string> yazicilar(const spooler::Tablo& s = spooler::sistem());

/// The printer a print goes to when none is named: the first Zebra-named
/// printer, else the system default, else the first printer, else empty.
std::string varsayilanYazici(const spooler::Tablo& s = spooler::sistem());

/// The choice of varsayilanYazici made on a list the caller already has:
/// the first Zebra-named printer, else the system default (asked once),
/// else the first printer, else empty.
std::string yaziciSec(const std::vector<std::string>& liste, const spooler::Tablo& s);

/// Outcome of one RAW job: "yazici", no error and the spooler's number for
/// the job, or an empty target and the error text. A failure that came
/// after the spooler had the job and every byte (the page or the document
/// did not end) is `belirsiz`: the job may still print, so it keeps its
/// number in `is`; after any other failure `is` is 0.
struct GonderimSonucu {
  std::string hedef;
  std::optional<std::string> hata;
  spooler::DWORD is = 0;
  bool belirsiz = false;
};

/// Sends `bayt` unchanged to `yazici` as one job named "Tavrinel etiket",
/// of data type "RAW", or "XPS_PASS" for a printer with an XPS driver (and
/// the other one once when the driver refuses the first).
/// The job counts as handed over only when the spooler took every byte in
/// one write and committed the document. A document that the spooler says
/// it cancelled (ERROR_PRINT_CANCELLED from EndDocPrinter) prints nothing,
/// so that failure is not `belirsiz`.
GonderimSonucu hamGonder(const std::string& yazici, std::string_view bayt,
                         const spooler::Tablo& s = spooler::sistem());

// ---- Asking after one job ----------------------------------------------------

/// What the spooler shows of one job now.
struct IsGorunumu {
  std::optional<spooler::DWORD> isBayraklari;  // nothing: no longer in the spooler
  spooler::DWORD yaziciBayraklari = 0;
  spooler::DWORD yaziciNitelikleri = 0;
};

/// Asks the spooler for job `no` on `yazici` and for the printer's state,
/// over one printer handle. A job or printer the spooler does not know is
/// a job gone; any other failure is the error text of the failing call.
std::optional<IsGorunumu> isiSor(const std::string& yazici, spooler::DWORD no,
                                 const spooler::Tablo& s, std::string* hata);

/// Removes job `no` from `yazici`'s queue (SetJobW's delete command, over one
/// printer handle). Nothing on success; else the error text of the failing
/// call, "SetJob başarısız (...)" when the spooler refused: a job that has
/// left the queue, whose bytes went to the port, can no longer be cancelled.
std::optional<std::string> isiIptalEt(const std::string& yazici, spooler::DWORD no,
                                      const spooler::Tablo& s);

/// One printer of the spooler's level-2 listing.
struct YaziciBilgisi {
  std::string ad;
  spooler::DWORD bayraklar = 0;
  spooler::DWORD nitelikler = 0;
  spooler::DWORD isSayisi = 0;
};

/// The printers with their state, from one listing, in the spooler's
/// order; empty on any failure.
std::vector<YaziciBilgisi> yaziciBilgileri(const spooler::Tablo& s = spooler::sistem());
