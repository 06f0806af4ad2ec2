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

static bool hepsiniYaz(int fd, std::string_view veri) {
  while (!veri.empty()) {
    ssize_t n = ::write(fd, veri.data(), veri.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    veri.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool EkDosyasi::yaz(std::string_view veri) { return hepsiniYaz(static_cast<int>(tutucu_), veri); }

EkDosyasi::Kilit EkDosyasi::kilitle() {
  // flock: advisory, tied to this open file description, so it ends with
  // the process and is not passed to a successor (the descriptor is
  // close-on-exec).
  if (::flock(static_cast<int>(tutucu_), LOCK_EX | LOCK_NB) == 0) return Kilit::alindi;
  return errno == EWOULDBLOCK ? Kilit::baskasinda : Kilit::alinamadi;
}

std::optional<std::uint64_t> EkDosyasi::boyut() const {
  struct stat st;
  if (::fstat(static_cast<int>(tutucu_), &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool EkDosyasi::bosalt() { return ::ftruncate(static_cast<int>(tutucu_), 0) == 0; }

void hataAkisinaYaz(std::string_view veri) { hepsiniYaz(2, veri); }

}  // namespace platform
