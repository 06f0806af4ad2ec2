// The label printer's own word: what a network Zebra printer says of itself
// when asked on its raw port, which printers are asked, and the pure pieces
// of the exchange (the commands, the reply's parser, the words).
//
// The two host status commands and their replies, as the maker's ZPL
// command reference describes them (each reply line starts with STX, 0x02,
// and ends with ETX CR LF, 0x03 0x0D 0x0A):
//
//   ~HQES  one framed block of text lines:
//            STX CR LF
//            PRINTER STATUS CR LF
//               ERRORS:   f gggggggg hhhhhhhh CR LF
//               WARNINGS: f gggggggg hhhhhhhh CR LF
//            ETX CR LF
//          f is 1 when any flag is set; g and h are two groups of eight hex
//          digits. In the errors' low group, the last digit holds media out
//          (1), ribbon out (2), head open (4) and cutter fault (8); the one
//          before it head over temperature (1), motor over temperature (2),
//          bad head element (4) and head detection error (8); the higher
//          digits and the other group hold further faults (paper path,
//          black mark, ...). Warnings are wear and cleaning reminders: not
//          a reason that a label did not come out, so only read for form.
//
//   ~HS    three framed lines of comma-separated decimal fields:
//            1: aaa,b,c,dddd,eee,f,g,h,iii,j,k,l
//               b paper out, c pause, dddd label length in dots, eee count
//               of formats in the receive buffer, f receive buffer full,
//               g communications diagnostic mode, h partial format,
//               iii unused, j configuration lost (corrupt RAM),
//               k under temperature, l over temperature
//            2: mmm,n,o,p,q,r,s,t,uuuuuuuu,v,www
//               o head up, p ribbon out, q thermal transfer mode, r print
//               mode, s print width mode, t label waiting, uuuuuuuu labels
//               remaining in the batch, v format while printing, www count
//               of stored graphics
//            3: xxxx,y   password, static RAM installed
//          The reference says some models send no ~HS reply at all while
//          media or ribbon is out or the head is open or too hot.
//
// "bekleyen_etiket" is the count of formats in the receive buffer (eee of
// ~HS line 1): label programs the printer holds and has not begun to print,
// which is where a job stays while the printer is out of paper or paused.
// The labels remaining in a batch (line 2) count the copies of the one
// format being printed, not the jobs the agent sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

/// What the agent sends: ~HQES first (its error flags answer in the states
/// that matter, even where ~HS stays silent), then ~HS.
inline constexpr std::string_view durumKomutlari = "~HQES~HS";

/// A reply longer than this is not a status reply: ~HQES and ~HS together
/// are some 200 bytes. The reader stops there.
inline constexpr std::size_t cevapSiniri = 2048;

/// What has been read of the replies so far.
struct DurumCevabi {
  /// Bytes outside the framing, a frame that is not one of the replies, or
  /// more than cevapSiniri bytes: this is not a printer of this language.
  bool bozuk = false;
  /// The ~HQES block was read whole.
  bool hqes = false;
  /// The ~HQES error flag and its two groups (the low group is `hatalarAlt`).
  bool hataVar = false;
  std::uint32_t hatalarUst = 0;
  std::uint32_t hatalarAlt = 0;
  /// How many of the three ~HS lines were read whole (in order).
  int hsSatiri = 0;
  // ~HS line 1
  bool kagitBitti = false;
  bool duraklatildi = false;
  std::int64_t formatSayisi = 0;
  bool tamponDolu = false;
  bool ramBozuk = false;
  bool asiriSicak = false;
  // ~HS line 2
  bool kafaYukari = false;
  bool seritBitti = false;

  /// Nothing more will come that changes the answer: every reply is in, or
  /// the bytes are garbage.
  bool tamam() const { return bozuk || hsSatiri == 3; }
};

/// Parses the bytes a printer sent back after durumKomutlari. Pure: the
/// same bytes give the same reading; a reply cut anywhere gives what its
/// complete frames say.
DurumCevabi durumCevabiniCoz(std::string_view bayt);

/// What the printer's word is, as the replies give it.
struct YaziciSozu {
  bool soruldu = false;
  /// Why it was not asked, or could not be: "tcp-degil", "dil-bilinmiyor",
  /// "cevap-yok", "baglanilamadi"; empty when it was asked.
  std::string nedenSorulmadi;
  /// "hazir", "duraklatildi", "hata" or "bilinmiyor".
  std::string durum = "bilinmiyor";
  /// In a fixed order: "kagit-bitti", "kapak-acik", "serit-bitti",
  /// "duraklatildi", "kafa-sicak", "tampon-dolu", "hata", "cevap-yok".
  std::vector<std::string> nedenler;
  /// Formats in the receive buffer; nothing when ~HS did not answer.
  std::optional<std::int64_t> bekleyenEtiket;

  bool operator==(const YaziciSozu&) const = default;
};

/// The word of a printer that was asked and sent back `c` (all it sent
/// before the exchange ended). No reply, or garbage: "bilinmiyor" for the
/// reason "cevap-yok", never "hazir". An ~HQES that names an error stands
/// alone when ~HS stays silent.
YaziciSozu sozuCikar(const DurumCevabi& c);

/// The word of a printer that was not asked, for `neden`.
YaziciSozu sorulmadi(std::string_view neden);

/// Whether the printer says it holds a job unprinted: paper out, head open,
/// ribbon out or paused. A job the spooler sent to it is then not printed.
bool basmiyor(const YaziciSozu& s);

// ---- Which printers are asked --------------------------------------------------

/// A printer's raw TCP address, from the spooler's configuration.
struct TcpAdresi {
  std::string makine;
  std::uint16_t port = 9100;
  bool operator==(const TcpAdresi&) const = default;
};

/// The address of a CUPS device URI "socket://host[:port][/...][?...]"
/// (port 9100 when none; an IPv6 literal in brackets); nothing for any
/// other scheme or a malformed URI.
std::optional<TcpAdresi> soketUrisi(std::string_view uri);

/// Does the printer speak the language of these commands? Its name or its
/// driver's name (Windows: the driver; CUPS: printer-make-and-model)
/// matches the Zebra pattern the default printer is chosen by.
bool dilBilinir(std::string_view ad, std::string_view surucu);
