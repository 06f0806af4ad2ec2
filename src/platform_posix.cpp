// The operating-system layer of the Linux agent.
#include "platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "metin_posix.h"

extern char** environ;

namespace platform {

const char* const yolAyiraclari = "/";

std::optional<std::string> calisanExeYolu() {
  std::vector<char> tampon(4096);
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", tampon.data(), tampon.size());
    if (n < 0) return std::nullopt;
    if (static_cast<std::size_t>(n) < tampon.size()) return std::string(tampon.data(), n);
    tampon.resize(tampon.size() * 2);
  }
}

std::optional<std::uint64_t> dosyaBoyutu(const std::string& yol) {
  struct stat st;
  if (::stat(yol.c_str(), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool dosyaSil(const std::string& yol) { return ::unlink(yol.c_str()) == 0; }

namespace {
void klasoruDiskeYaz(const std::string& yol);
}  // namespace

bool calisaniKenaraKoy(const std::string& exe, const std::string& eski, std::string* hata) {
  // A second name, not a move: the executable path keeps the running build
  // until the rename below replaces it in one step.
  if (::link(exe.c_str(), eski.c_str()) == 0) return true;
  if (hata) *hata = "link " + exe + " " + eski + ": " + metin::sistemMesaji(errno);
  return false;
}

bool yeniyiYerlestir(const std::string& yeni, const std::string& exe, std::string* hata) {
  if (::rename(yeni.c_str(), exe.c_str()) != 0) {
    if (hata) *hata = "rename " + yeni + " " + exe + ": " + metin::sistemMesaji(errno);
    return false;
  }
  // The folder's entries must reach the disk as well, or a power cut could
  // bring back the old names. The new build is in place either way, so a
  // failure here is not the swap's failure.
  klasoruDiskeYaz(exe);
  return true;
}

void kenaraKoymayiGeriAl(const std::string&, const std::string& eski) {
  // The running build never left the executable path: only its second name goes.
  ::unlink(eski.c_str());
}

namespace {

/// Makes the folder's entries reach the disk; a failure changes nothing.
void klasoruDiskeYaz(const std::string& yol) {
  const std::size_t ayirac = yol.find_last_of('/');
  const std::string klasor = ayirac == std::string::npos ? "."
                             : ayirac == 0               ? "/"
                                                         : yol.substr(0, ayirac);
  const int fd = ::open(klasor.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool oncekiniGeriKoy(const std::string& exe, const std::string& eski, const std::string& bozuk,
                     std::string* hata) {
  // A second name keeps the new build; the rename then replaces the
  // executable path in one step, so it never stands empty.
  ::unlink(bozuk.c_str());
  ::link(exe.c_str(),
         bozuk.c_str());  // only for a person to look at: a failure is no reason to stop
  if (::rename(eski.c_str(), exe.c_str()) != 0) {
    if (hata) *hata = "rename " + eski + " " + exe + ": " + metin::sistemMesaji(errno);
    ::unlink(bozuk.c_str());  // the new build stays, at the executable path only
    return false;
  }
  klasoruDiskeYaz(exe);
  return true;
}

std::string ortam(const char* ad) {
  const char* d = std::getenv(ad);
  return d ? d : "";
}

void ortamKoy(const char* ad, const std::string& deger) {
  if (deger.empty()) {
    ::unsetenv(ad);
  } else {
    ::setenv(ad, deger.c_str(), 1);
  }
}

std::optional<std::intptr_t> programBaslat(const std::string& yol, std::string* hata) {
  posix_spawn_file_actions_t eylemler;
  posix_spawn_file_actions_init(&eylemler);
  posix_spawn_file_actions_addopen(&eylemler, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&eylemler, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&eylemler, 2, "/dev/null", O_WRONLY, 0);
  // A session of its own, so that the successor outlives a terminal or a
  // process group that ends with us.
  posix_spawnattr_t oznitelik;
  posix_spawnattr_init(&oznitelik);
  posix_spawnattr_setflags(&oznitelik, POSIX_SPAWN_SETSID);
  char* argv[] = {const_cast<char*>(yol.c_str()), nullptr};
  pid_t pid;
  int r = ::posix_spawn(&pid, yol.c_str(), &eylemler, &oznitelik, argv, environ);
  posix_spawnattr_destroy(&oznitelik);
  posix_spawn_file_actions_destroy(&eylemler);
  if (r != 0) {
    if (hata) *hata = "posix_spawn " + yol + ": " + metin::sistemMesaji(r);
    return std::nullopt;
  }
  return static_cast<std::intptr_t>(pid);
}

void programiDurdur(std::intptr_t kimlik) {
  const auto pid = static_cast<pid_t>(kimlik);
  if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
}

void surecBitir(int kod) { std::_Exit(kod); }

void surecHazirla() {}

void kapanisIstegiDinle(std::function<void()>) {}

YerelZaman yerelZaman(std::time_t t) {
  YerelZaman z{};
  ::localtime_r(&t, &z.tm);
  z.utcFarkiSn = z.tm.tm_gmtoff;
  return z;
}

std::optional<EkDosyasi> EkDosyasi::ac(const std::string& yol) {
  int fd = ::open(yol.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::nullopt;
  return EkDosyasi(fd, yol);
}

EkDosyasi::EkDosyasi(EkDosyasi&& o) noexcept : tutucu_(o.tutucu_), yol_(std::move(o.yol_)) {
  o.tutucu_ = -1;
}

EkDosyasi& EkDosyasi::operator=(EkDosyasi&& o) noexcept {
  if (this != &o) {
    if (tutucu_ >= 0) ::close(static_cast<int>(tutucu_));
    tutucu_ = o.tutucu_;
    yol_ = std::move(o.yol_);
    o.tutucu_ = -1;
  }
  return *this;
}

EkDosyasi::~EkDosyasi() {
  if (tutucu_ >= 0) ::close(static_cast<int>(tutucu_));
}

static bool hepsiniYaz(int fd, std::string_view veri, std::size_t* yazilan = nullptr) {
  std::size_t toplam = 0;
  bool tamam = true;
  while (toplam < veri.size()) {
    ssize_t n = ::write(fd, veri.data() + toplam, veri.size() - toplam);
    if (n < 0) {
      if (errno == EINTR) continue;
      tamam = false;
      break;
    }
    toplam += static_cast<std::size_t>(n);
  }
  if (yazilan) *yazilan = toplam;
  return tamam;
}

bool EkDosyasi::yaz(std::string_view veri, std::size_t* yazilan) {
  return hepsiniYaz(static_cast<int>(tutucu_), veri, yazilan);
}

EkDosyasi::Kilit EkDosyasi::kilitle() {
  // flock: advisory, tied to this open file description, so it ends with
  // the process and is not passed to a successor (the descriptor is
  // close-on-exec).
  if (::flock(static_cast<int>(tutucu_), LOCK_EX | LOCK_NB) == 0) return Kilit::alindi;
  return errno == EWOULDBLOCK ? Kilit::baskasinda : Kilit::alinamadi;
}

namespace {

/// The write lock: an open file description lock on one byte far beyond any
/// log's end. Like flock it belongs to this open, so another open in the
/// same process contends for it, and closing some other descriptor of the
/// file (a classic record lock's pitfall) does not drop it. Linux keeps it
/// apart from flock's locks, so it never meets the owner's.
bool yazmaKilidi(int fd, short tur, int komut) {
  struct flock k {};
  k.l_type = tur;
  k.l_whence = SEEK_SET;
  k.l_start = std::numeric_limits<off_t>::max() - 1;
  k.l_len = 1;
  while (::fcntl(fd, komut, &k) != 0)
    if (errno != EINTR) return false;
  return true;
}

/// A descriptor that reads the file `fd` has open (the log's own only
/// appends): through /proc, the same file even when its path has come to
/// name another.
int okumaIcinAc(int fd) {
  return ::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_RDONLY | O_CLOEXEC);
}

}  // namespace

bool EkDosyasi::yazmaKilidiAl() {
  return yazmaKilidi(static_cast<int>(tutucu_), F_WRLCK, F_OFD_SETLKW);
}

bool EkDosyasi::eklerKarismaz() { return true; }

void EkDosyasi::yazmaKilidiBirak() { yazmaKilidi(static_cast<int>(tutucu_), F_UNLCK, F_OFD_SETLK); }

std::optional<std::uint64_t> EkDosyasi::boyut() const {
  struct stat st;
  if (::fstat(static_cast<int>(tutucu_), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool EkDosyasi::kopyala(const std::string& hedef) {
  const int kaynak = okumaIcinAc(static_cast<int>(tutucu_));
  if (kaynak < 0) return false;
  const int cikti = ::open(hedef.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool tamam = cikti >= 0;
  std::vector<char> tampon(64 * 1024);
  while (tamam) {
    const ssize_t n = ::read(kaynak, tampon.data(), tampon.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      tamam = n == 0;
      break;
    }
    tamam = hepsiniYaz(cikti, std::string_view(tampon.data(), static_cast<std::size_t>(n)));
  }
  // On the disk before the original is cut: a power cut must not lose both.
  if (tamam) tamam = ::fsync(cikti) == 0;
  if (cikti >= 0) ::close(cikti);
  ::close(kaynak);
  return tamam;
}

bool EkDosyasi::kes(std::uint64_t boy) {
  return ::ftruncate(static_cast<int>(tutucu_), static_cast<off_t>(boy)) == 0;
}

bool EkDosyasi::sonuMu(std::string_view son) {
  const std::optional<std::uint64_t> b = boyut();
  if (!b || *b < son.size()) return false;
  const int fd = okumaIcinAc(static_cast<int>(tutucu_));
  if (fd < 0) return false;
  std::string okunan(son.size(), '\0');
  const ssize_t n = ::pread(fd, okunan.data(), okunan.size(), static_cast<off_t>(*b - son.size()));
  ::close(fd);
  return n == static_cast<ssize_t>(son.size()) && okunan == son;
}

void hataAkisinaYaz(std::string_view veri) { hepsiniYaz(2, veri); }

}  // namespace platform
