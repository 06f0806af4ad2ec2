// Which printer names are Zebra label printers: one RE2 pattern, matched by
// our own code (the Windows build has no RE2).
#pragma once

#include <string_view>

/// The printer-name pattern of a Zebra label printer, in RE2 syntax.
inline constexpr std::string_view zebraDeseni = "(?i)zdesigner|zebra|zd2\\d\\d";

/// Does the printer name match zebraDeseni, "(?i)zdesigner|zebra|zd2\d\d" in
/// RE2 syntax (unanchored, Unicode simple case folding)?
bool zebraDeseniEslesir(std::string_view ad);
