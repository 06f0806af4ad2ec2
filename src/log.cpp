// The process-wide line logger.
#include "log.h"
#include "metin.h"

#include <mutex>
#include <thread>

namespace {

constexpr const char* logAdi = "ajan.log";

/// How often a copy waiting for the log's ownership tries again.
constexpr std::chrono::milliseconds sahiplikAraligi{50};

/// The one process-wide line logger: standard error until logAc succeeds,
/// then ajan.log. Each line is assembled first and written with one call
/// under the lock, so lines from concurrent tasks never interleave; the
/// file moves to its previous generation under the same lock.
struct Logger {
  std::mutex kilit;
  std::optional<LogDosyasi> dosya;
  std::string afis;  // the banner's message, once written

  /// `afisMi`: the line is the banner itself, which a fresh file must not
  /// get twice.
  void yaz(std::string_view satir, bool afisMi = false) {
    // A line that cannot be written is dropped.
    if (dosya)
      dosya->yaz(satir, afisMi ? std::string_view() : afis);
    else
      platform::hataAkisinaYaz(satir);
  }
};

Logger& logger() {
  static Logger* l = new Logger;  // never destroyed: request threads may log until _Exit
  return *l;
}

}  // namespace

std::optional<LogDosyasi> LogDosyasi::ac(const std::string& yol, std::uint64_t sinir) {
  std::optional<platform::EkDosyasi> dosya = platform::EkDosyasi::ac(yol);
  if (!dosya) return std::nullopt;
  LogDosyasi l(std::move(*dosya), yol, sinir);
  // The rule at start: emptied in place rather than removed, so that the
  // file stays the one every copy has open, and on Windows no copy may
  // delete it while another holds it.
  if (l.sahiplen())
    if (std::optional<std::uint64_t> boyut = l.dosya_.boyut(); boyut && *boyut > sinir)
      l.dosya_.kes(0);
  return l;
}

bool LogDosyasi::sahiplen() {
  if (sahip_) return true;
  const platform::EkDosyasi::Kilit k = dosya_.kilitle();
  sahip_ = k == platform::EkDosyasi::Kilit::alindi;
  baskasinda_ = k == platform::EkDosyasi::Kilit::baskasinda;
  return sahip_;
}

bool LogDosyasi::nesilDegistir() {
  // Copied, then cut in place, rather than renamed: every copy's handle
  // stays on ajan.log and appends at its new end at once. After a rename the
  // other copy would write into ajan.log.1 until it noticed, and on Windows
  // the rename fails while any handle lacks delete sharing, as an older
  // build's does. Nothing is cut unless the whole copy reached the disk;
  // the next line tries again.
  return dosya_.kopyala(oncekiYol_) && dosya_.kes(0);
}

/// The file's write lock, taken when first wanted and released at the end.
class LogDosyasi::YazmaKilidi {
 public:
  explicit YazmaKilidi(platform::EkDosyasi& d) : d_(d) {}
  ~YazmaKilidi() {
    if (alindi_) d_.yazmaKilidiBirak();
  }
  YazmaKilidi(const YazmaKilidi&) = delete;
  YazmaKilidi& operator=(const YazmaKilidi&) = delete;
  /// A lock the system cannot give does not stop the line.
  void al() {
    if (!istendi_) alindi_ = d_.yazmaKilidiAl();
    istendi_ = true;
  }

 private:
  platform::EkDosyasi& d_;
  bool istendi_ = false;
  bool alindi_ = false;
};

bool LogDosyasi::ekle(std::string_view satir, YazmaKilidi& kilit) {
  std::size_t yazilan = 0;
  if (dosya_.yaz(satir, &yazilan)) return true;
  if (yazilan == 0) return false;
  // A full disk took only the start of the line. Its remains are cut off,
  // or the next line, once there is room, would be glued to them; a line
  // feed before the next line instead would leave them standing as a line
  // that is none. The write lock keeps every other copy from appending
  // after them meanwhile; only an older build, which appends without it,
  // or another copy's line that came between the write and the lock, can
  // stand after them, and then they are left rather than cut with it.
  kilit.al();
  const std::string_view kalinti = satir.substr(0, yazilan);
  if (dosya_.sonuMu(kalinti))
    if (std::optional<std::uint64_t> boyut = dosya_.boyut(); boyut && *boyut >= kalinti.size())
      dosya_.kes(*boyut - kalinti.size());
  return false;
}

bool LogDosyasi::yaz(std::string_view satir, std::string_view afis) {
  // The write lock orders the copies that share the file: the owner's move
  // to the previous generation must not lose a line that falls between its
  // copy and its cut, nor a line's remains be cut with another copy's line
  // after them. A copy that is not the owner appends under it always; the
  // owner takes it only to move the generation or to cut remains, where
  // the system keeps each append whole (EkDosyasi::eklerKarismaz), and for
  // every line where it does not.
  YazmaKilidi kilit(dosya_);
  if (!sahip_ || !platform::EkDosyasi::eklerKarismaz()) kilit.al();
  if (sahip_) {
    const auto tasar = [&] {
      const std::optional<std::uint64_t> boyut = dosya_.boyut();
      return boyut && *boyut > 0 && *boyut + satir.size() > sinir_;
    };
    if (tasar()) {
      kilit.al();
      if (nesilDegistir() && !afis.empty()) ekle(logSatiri(afis, std::time(nullptr)), kilit);
    }
  }
  return ekle(satir, kilit);
}

std::string logKacisi(std::string_view metin) {
  std::string d;
  logKacisiEkle(d, metin);
  return d;
}

void logKacisiEkle(std::string& d, std::string_view metin) {
  // The bytes that stand for themselves in a log line: a line feed or
  // another control byte in a logged text would forge or garble lines.
  const auto duz = [](unsigned char b) { return b >= 0x20 && b != 0x7F; };
  const auto blokDuz = [](const char* p) {
    const auto v = blok::oku<blok::Isaretsiz>(p);
    return blok::hicbiri((v < 0x20) | (v == 0x7F));
  };
  d.reserve(d.size() + metin.size());
  std::size_t i = 0;
  for (;;) {
    const std::size_t son = blok::duzSonu(metin, i, blokDuz, duz);
    d.append(metin.data() + i, son - i);
    if (son == metin.size()) return;
    const auto b = static_cast<unsigned char>(metin[son]);
    if (b == '\n') {
      d += "\\n";
    } else if (b == '\r') {
      d += "\\r";
    } else if (b == '\t') {
      d += "\\t";
    } else {
      d += "\\x";
      onaltilik::ekle(d, b);
    }
    i = son + 1;
  }
}

void tarihSaatEkle(std::string& s, const std::tm& z, char tarihAyraci, char ara) {
  // Written digit by digit, not by strftime, which parses its format and
  // consults the locale on every call.
  // The five two-digit fields go in place, one append.
  ondalik::ekle(s, z.tm_year + 1900, 4);
  char t[15];
  char* p = t;
  *p++ = tarihAyraci;
  p = ondalik::iki(p, z.tm_mon + 1);
  *p++ = tarihAyraci;
  p = ondalik::iki(p, z.tm_mday);
  *p++ = ara;
  p = ondalik::iki(p, z.tm_hour);
  *p++ = ':';
  p = ondalik::iki(p, z.tm_min);
  *p++ = ':';
  p = ondalik::iki(p, z.tm_sec);
  s.append(t, static_cast<std::size_t>(p - t));
}

std::string yerelZamanBicimle(const char* bicim, std::time_t t) {
  platform::YerelZaman z = platform::yerelZaman(t);
  char tampon[32];
  std::size_t n = std::strftime(tampon, sizeof tampon, bicim, &z.tm);
  return std::string(tampon, n);
}

namespace {

std::string satirBasi(std::time_t t, std::size_t mesajBoyu) {
  std::string satir;
  satir.reserve(21 + mesajBoyu);
  tarihSaatEkle(satir, platform::yerelZaman(t).tm, '/', ' ');
  satir += ' ';
  return satir;
}

void satirSonu(std::string& satir) {
  if (satir.back() != '\n') satir.push_back('\n');
}

}  // namespace

std::string logSatiri(std::string_view mesaj, std::time_t t) {
  std::string satir = satirBasi(t, mesaj.size());
  satir.append(mesaj);
  satirSonu(satir);
  return satir;
}

void logYaz(std::string_view mesaj) {
  const std::string satir = logSatiri(mesaj, std::time(nullptr));
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.yaz(satir);
}

void logAfisYaz(std::string_view mesaj) {
  const std::string satir = logSatiri(mesaj, std::time(nullptr));
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.afis = std::string(mesaj);
  l.yaz(satir, true);
}

std::string logSatirBasi(std::size_t mesajBoyu) { return satirBasi(std::time(nullptr), mesajBoyu); }

void logSatirYaz(std::string satir) {
  satirSonu(satir);
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.yaz(satir);
}

void logAc() {
  std::optional<std::string> exe = platform::calisanExeYolu();
  if (!exe) return;
  std::size_t ayirac = exe->find_last_of(platform::yolAyiraclari);
  logAc((ayirac == std::string::npos ? std::string() : exe->substr(0, ayirac + 1)) + logAdi);
}

bool logAc(const std::string& yol) {
  std::optional<LogDosyasi> dosya = LogDosyasi::ac(yol);
  if (!dosya) return false;
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.dosya = std::move(dosya);
  return true;
}

void logKapat() {
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.dosya.reset();
}

bool logBaskaKopyada() {
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  return l.dosya && l.dosya->baskasinda();
}

bool loguSahiplen(std::chrono::milliseconds sure) {
  const auto son = std::chrono::steady_clock::now() + sure;
  for (;;) {
    {
      Logger& l = logger();
      std::lock_guard<std::mutex> k(l.kilit);
      if (!l.dosya || l.dosya->sahip()) return false;
      if (l.dosya->sahiplen()) return true;
    }
    if (std::chrono::steady_clock::now() >= son) return false;
    std::this_thread::sleep_for(sahiplikAraligi);
  }
}
