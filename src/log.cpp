// The process-wide line logger.
#include "log.h"

#include <cstdint>
#include <mutex>
#include <optional>

#include "platform.h"

namespace {

/// A log larger than this is deleted at start, so the file never grows
/// without bound across runs; one of exactly this size is kept.
constexpr std::uint64_t logSiniri = 1024 * 1024;

constexpr const char* logAdi = "ajan.log";

/// The one process-wide line logger: standard error until logAc succeeds,
/// then ajan.log. Each line is assembled first and written with one call
/// under the lock, so lines from concurrent tasks never interleave.
struct Logger {
  std::mutex kilit;
  std::optional<platform::EkDosyasi> dosya;
  std::function<void(std::string_view)> yakalayici;

  void yaz(std::string_view satir) {
    std::lock_guard<std::mutex> l(kilit);
    if (yakalayici)
      yakalayici(satir);
    else if (dosya)
      dosya->yaz(satir);  // a line that cannot be written is dropped
    else
      platform::hataAkisinaYaz(satir);
  }
};

Logger& logger() {
  static Logger* l = new Logger;  // never destroyed: request threads may log until _Exit
  return *l;
}

}  // namespace

std::string yerelZamanBicimle(const char* bicim, std::time_t t) {
  platform::YerelZaman z = platform::yerelZaman(t);
  char tampon[32];
  std::size_t n = std::strftime(tampon, sizeof tampon, bicim, &z.tm);
  return std::string(tampon, n);
}

std::string logSatiri(std::string_view mesaj, std::time_t t) {
  std::string satir = yerelZamanBicimle("%Y/%m/%d %H:%M:%S ", t);
  satir.append(mesaj);
  if (satir.back() != '\n') satir.push_back('\n');
  return satir;
}

void logYaz(std::string_view mesaj) { logger().yaz(logSatiri(mesaj, std::time(nullptr))); }

void logYakalayiciKoy(std::function<void(std::string_view)> yakalayici) {
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.yakalayici = std::move(yakalayici);
}

void logAc() {
  std::optional<std::string> exe = platform::calisanExeYolu();
  if (!exe) return;
  std::size_t ayirac = exe->find_last_of(platform::yolAyiraclari);
  std::string yol = (ayirac == std::string::npos ? std::string() : exe->substr(0, ayirac + 1)) + logAdi;
  if (std::optional<std::uint64_t> boyut = platform::dosyaBoyutu(yol); boyut && *boyut > logSiniri)
    platform::dosyaSil(yol);
  std::optional<platform::EkDosyasi> dosya = platform::EkDosyasi::ac(yol);
  if (!dosya) return;
  Logger& l = logger();
  std::lock_guard<std::mutex> k(l.kilit);
  l.dosya = std::move(dosya);
}
