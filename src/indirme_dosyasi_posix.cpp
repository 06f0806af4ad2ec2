// The download file on Linux: the update brings a Linux program.
#include "indirme_dosyasi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "metin_posix.h"

namespace indirme {

const char* const sunucuDosyasi = "TavrinelZebraAjani-linux-x86_64";
const std::string_view programBasi(
    "\x7f"
    "ELF",
    4);

namespace {

int tanitici(std::intptr_t t) { return static_cast<int>(t); }

}  // namespace

std::optional<Dosya> Dosya::olustur(const std::string& yol, std::string* hata) {
  int fd = ::open(yol.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  // A leftover file keeps its own permission bits through O_TRUNC; the
  // successor must be executable whatever the file was before.
  if (fd >= 0 && ::fchmod(fd, 0755) != 0) {
    const int e = errno;
    ::close(fd);
    fd = -1;
    errno = e;
  }
  if (fd < 0) {
    if (hata) *hata = "open " + yol + ": " + metin::sistemMesaji(errno);
    return std::nullopt;
  }
  return Dosya(fd);
}

Dosya::Dosya(Dosya&& o) noexcept : tutucu_(o.tutucu_) { o.tutucu_ = -1; }

Dosya& Dosya::operator=(Dosya&& o) noexcept {
  if (this != &o) {
    kapat();
    tutucu_ = o.tutucu_;
    o.tutucu_ = -1;
  }
  return *this;
}

Dosya::~Dosya() { kapat(); }

bool Dosya::yaz(const char* veri, std::size_t uzunluk) {
  while (uzunluk > 0) {
    ssize_t n = ::write(tanitici(tutucu_), veri, uzunluk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    veri += n;
    uzunluk -= static_cast<std::size_t>(n);
  }
  return true;
}

bool Dosya::diskeYaz() {
  if (tutucu_ < 0) return false;
  while (::fsync(tanitici(tutucu_)) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

void Dosya::kapat() {
  if (tutucu_ >= 0) ::close(tanitici(tutucu_));
  tutucu_ = -1;
}

bool parcaParcaOku(const std::string& yol,
                   const std::function<bool(const char*, std::size_t)>& parca) {
  int fd = ::open(yol.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char tampon[64 * 1024];
  bool tamam = true;
  for (;;) {
    ssize_t n = ::read(fd, tampon, sizeof tampon);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      tamam = n == 0;
      break;
    }
    if (!parca(tampon, static_cast<std::size_t>(n))) {
      tamam = false;
      break;
    }
  }
  ::close(fd);
  return tamam;
}

}  // namespace indirme
