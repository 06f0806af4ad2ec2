// The print request record and the decoding of a request body into it.
#pragma once

#include <limits>
#include <string>
#include <string_view>

/// One print request as its JSON body gives it; keys "yazici", "zpl", "en",
/// "boy", "son_sure", "zpl64". A missing key leaves its field empty (texts
/// empty, numbers 0, the deadline not a number).
struct istek {
  std::string Yazici;  ///< printer name; empty: the agent chooses
  std::string Zpl;     ///< label program, sent as its UTF-8 bytes
  double En = 0;       ///< label width in mm ("/test" only)
  double Boy = 0;      ///< label height in mm ("/test" only)
  std::string Zpl64;   ///< or the label's exact bytes, in base64 ("/yazdir" only)
  /// Seconds the job may wait in the queue before the agent cancels it. No
  /// JSON number is NaN, so NaN tells a missing (or null) key from a 0 given.
  double SonSure = std::numeric_limits<double>::quiet_NaN();
};

/// One field of the record: its JSON key and the member it fills, a text or
/// a number. The decoder and its error texts read this one table.
struct IstekAlani {
  std::string_view anahtar;
  std::string istek::*metin;  ///< set for a text field
  double istek::*sayi;        ///< set for a number field
};

inline constexpr IstekAlani istekAlanlari[] = {
    {"yazici", &istek::Yazici, nullptr}, {"zpl", &istek::Zpl, nullptr},
    {"en", nullptr, &istek::En},         {"boy", nullptr, &istek::Boy},
    {"zpl64", &istek::Zpl64, nullptr},   {"son_sure", nullptr, &istek::SonSure},
};

/// The field a key names, or null: matched without regard to ASCII letter
/// case only, as docs/uyumluluk.md says.
const IstekAlani* istekAlani(std::string_view anahtar);

/// Decodes one JSON value into `*sonuc` by the rules the web application was
/// written against (docs/uyumluluk.md, "Reading a print request"). On
/// failure returns false with the reader's message in `*hata` and leaves
/// `*sonuc` unchanged.
bool istekCoz(std::string_view govde, istek* sonuc, std::string* hata);

/// Puts the bytes that a non-empty `Zpl64` encodes into `Zpl`, for the
/// label of "/yazdir", and empties `Zpl64`. Returns the refusal's text when
/// the record carries no such label (a `Zpl` beside it, or no strict base64:
/// the rules of "zpl64" in docs/uyumluluk.md); null otherwise, with the
/// record unchanged when `Zpl64` is empty.
const char* zpl64Coz(istek* r);
