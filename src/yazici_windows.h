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

/// Outcome of one RAW job: "yazici" and no error, or an empty target and the error text.
struct GonderimSonucu {
  std::string hedef;
  std::optional<std::string> hata;
};

/// Sends `bayt` unchanged to `yazici` as one RAW job named "Tavrinel etiket".
GonderimSonucu hamGonder(const std::string& yazici, std::string_view bayt,
                         const spooler::Tablo& s = spooler::sistem());
