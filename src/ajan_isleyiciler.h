// The agent's routes and their handlers: the health report ("/saglik"), the
// print endpoints ("/yazdir", "/test"), the jobs ("/isler/<n>") and the
// printers ("/yazicilar"), with the pure pieces under them and the reply
// conventions that every handler follows (izinliKaynak, basliklar, cevap).
// Each route group has its own file (ajan_saglik.cpp, ajan_yazdir.cpp,
// ajan_isler.cpp, ajan_yazicilar.cpp); nothing here reaches up into the
// agent's start-up.
#pragma once

#include <chrono>
#include <cstddef>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "http_yol.h"
#include "is_defteri.h"
#include "json_yazici.h"
#include "platform.h"
#include "spooler.h"
#include "tekrar_anahtari.h"
#include "zamanlayici.h"
#include "yaziciya_sor.h"

/// The instant the process initialised: wall clock for the report, monotonic for uptime.
struct BaslamaZamani {
  std::time_t duvar;
  std::chrono::steady_clock::time_point monoton;
};

/// Is the origin text one of the allowed origins (byte for byte)?
bool izinliKaynak(std::string_view kaynak);

/// Sets the common headers (CORS for allowed origins, JSON content type).
void basliklar(http::Cevap& c, const http::Istek& i);
/// Writes the status and a value built beforehand as JSON followed by a
/// line feed. The handlers write theirs with JsonYazici (jsonCevap), no
/// value built first.
void cevap(http::Cevap& c, unsigned durum, const JsonNesne& deger);
/// The reply {"hata": metin} with status `durum`.
void hataCevabi(http::Cevap& c, unsigned durum, std::string_view metin);

/// At most this much of a request body is read: a label program is a few
/// KiB, and the limit bounds what one request can make the agent hold.
inline constexpr std::size_t govdeSiniri = 1048576;

/// The largest width or height in mm that "/test" prints. Real labels are
/// far smaller; the label's text grows by a line per 5 mm, so an unbounded
/// size would let one request build an unbounded print job.
inline constexpr double olcuSiniriMm = 1000;

/// What the health report reads outside the request; tests fix it.
struct SaglikKaynaklari {
  BaslamaZamani baslama;
  std::function<std::chrono::steady_clock::time_point()> simdi;
  std::function<std::optional<std::string>()> exeYolu;
  std::function<platform::YerelZaman(std::time_t)> yerelZaman;
  std::function<std::string()> sonKontrol;
};

/// The process's own, with the given start: the monotonic clock, the
/// platform and the update status line.
SaglikKaynaklari sistemSaglikKaynaklari(BaslamaZamani baslama);

/// The handler of "/saglik" over spooler `s`.
http::Isleyici saglikIsleyici(const spooler::Tablo& s, SaglikKaynaklari k);
/// The "/saglik" route: its preflight answered on the header, the report
/// by saglikIsleyici.
http::Rota saglikRotasi(const spooler::Tablo& s, SaglikKaynaklari k);

/// What the print endpoints remember between requests: the jobs they
/// handed to the spooler and the Idempotency-Keys of prints that reached it,
/// and the timers that cancel a job whose "son_sure" ran out (the server's,
/// set before it serves; without them a print with "son_sure" is refused).
struct YazdirmaKaydi {
  IsDefteri isler;
  TekrarTablosu anahtarlar;
  Zamanlayici* zamanlayici = nullptr;
  /// The printers' own word, asked on request by the job and printer paths.
  YaziciSorgulari sorgular;
};

/// The most seconds "son_sure" may give: a day.
inline constexpr double sonSureSiniriSn = 86400;

/// What a print request's header alone decides: the common headers, the
/// preflight (204) and the sender check (403). True when it answered; the
/// body is then never read. The job and printer paths check the same.
bool yazdirOnKontrol(http::Cevap& c, const http::Istek& i);

/// The print route: yazdirOnKontrol on the header, then the print itself on
/// a body of at most govdeSiniri bytes.
http::Rota yazdirRotasi(bool test, const spooler::Tablo& s, YazdirmaKaydi& kayit);

/// Under this prefix, a job's number: "/isler/42".
inline constexpr std::string_view islerOnEki = "/isler/";

/// The job number of a path "/isler/<n>": decimal digits only, no sign, no
/// leading zero, at most 4294967295, nothing after them.
std::optional<spooler::DWORD> isNumarasi(std::string_view yol);

/// The route of "/isler/<n>": the state of one of the jobs in `kayit`, and
/// with DELETE its cancelling.
http::Rota isRotasi(const spooler::Tablo& s, YazdirmaKaydi& kayit);

/// What the timer of a job with "son_sure" runs when the time is up: a job
/// that has not gone out is cancelled and is "iptal" for "sure-doldu" from
/// then on; one that went out, or is gone, is left as it is.
void sureDoldu(const spooler::Tablo& s, YazdirmaKaydi& kayit, std::uint64_t sira);

/// The route of "/yazicilar": every printer with its state.
http::Rota yazicilarRotasi(const spooler::Tablo& s);

/// Under this prefix, a printer's name: "/yazicilar/Depo%20Zebra".
inline constexpr std::string_view yazicilarOnEki = "/yazicilar/";

/// The route of "/yazicilar/<ad>": that printer's entry as in "/yazicilar",
/// and what the printer itself says ("yazicidan").
http::Rota yaziciRotasi(const spooler::Tablo& s, YaziciSorgulari& sorgular);

/// Whether a query asks the job path to ask the printer too: "yaziciya-sor=1".
bool yaziciyaSorulsun(std::string_view sorgu);

/// A local time in RFC 3339 form to the second: "2024-03-05T14:07:09+03:00",
/// or "...Z" when the offset is zero.
std::string rfc3339(const platform::YerelZaman& z);

/// Is the text empty or made only of Unicode White_Space characters?
bool yalnizcaBosluk(std::string_view metin);

/// At most this many bytes of a text taken from a request stand in a log
/// line: a path, an origin or a printer name is far shorter, and no request
/// may write a line of megabytes (a control byte escapes to four).
inline constexpr std::size_t logAlaniSiniri = 256;

/// Appends a request-derived text as it may stand in a log line: cut after
/// logAlaniSiniri bytes (never inside a UTF-8 sequence) and marked
/// "...(+N bayt)" with the bytes left out, then escaped as logKacisi does.
void logAlaniEkle(std::string& hedef, std::string_view metin);
