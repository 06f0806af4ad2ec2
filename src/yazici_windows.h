// Printer list, default printer and the RAW job, written once against the
// spooler table of spooler.h.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "spooler.h"

/// NUL-terminated UTF-16 form of a UTF-8 text for the spooler. A three-byte
/// WTF-8 surrogate becomes that surrogate unit again; other invalid UTF-8
/// becomes U+FFFD. Null when the text holds U+0000.
std::unique_ptr<char16_t[]> u16(std::string_view metin);

/// UTF-8 (WTF-8) form of at most `enFazla` UTF-16 units, up to the first NUL:
/// an unpaired surrogate becomes its three-byte generalized UTF-8 form.
std::string u8(const char16_t* s, std::size_t enFazla);

/// The printer-name pattern of a Zebra label printer, in RE2 syntax.
inline constexpr std::string_view zebraDeseni = "(?i)zdesigner|zebra|zd2\\d\\d";

/// Does the printer name match zebraDeseni, "(?i)zdesigner|zebra|zd2\d\d" in
/// RE2 syntax (unanchored, Unicode simple case folding)?
bool zebraDeseniEslesir(std::string_view ad);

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

// ---- The state of a job and of a printer -------------------------------------

/// What the agent says of one of its jobs.
enum class IsDurumu { kuyrukta, gonderiliyor, bekletiliyor, hata, gonderildi, iptal, bilinmiyor };
/// The word the replies use: "kuyrukta", "gonderiliyor", ...
std::string_view durumAdi(IsDurumu d);

/// The state of a job, from its JOB_INFO_1 flags (nothing: the spooler no
/// longer knows the job), its printer's PRINTER_INFO_2 status and
/// attributes, and what was said of the job last time. A job last seen in
/// error or cancelled never becomes "sent" by leaving the queue.
IsDurumu isDurumu(std::optional<spooler::DWORD> isBayraklari, spooler::DWORD yaziciBayraklari,
                  spooler::DWORD yaziciNitelikleri, IsDurumu onceki, bool bitenIsleriTutar);

/// Why, in the agent's words and in a fixed order ("cevrimdisi",
/// "kagit-bitti", "kapak-acik", "kagit-sikisti", "serit-bitti",
/// "duraklatildi", "mudahale-gerekli", "hata"), from a job's and its
/// printer's flags; "hata" only for an error that no other word explains.
/// The job paths say "sure-doldu" after these words, and alone, of a job
/// the agent cancelled because its "son_sure" ran out.
std::vector<std::string> nedenler(spooler::DWORD isBayraklari, spooler::DWORD yaziciBayraklari,
                                  spooler::DWORD yaziciNitelikleri);

/// A printer's state: "hazir", "mesgul", "duraklatildi" or "hata".
std::string_view yaziciDurumu(spooler::DWORD bayraklar, spooler::DWORD nitelikler,
                              spooler::DWORD isSayisi);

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
