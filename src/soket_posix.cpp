#include "soket.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>

namespace soket {

boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici) {
  // SO_REUSEADDR never lets two live listeners share the port on Linux; it
  // only lets a successor bind while the old connections sit in TIME_WAIT.
  boost::system::error_code ec;
  dinleyici.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (ec) return ec;
  int fd = dinleyici.native_handle();
  int bayraklar = ::fcntl(fd, F_GETFD);
  if (bayraklar < 0 || ::fcntl(fd, F_SETFD, bayraklar | FD_CLOEXEC) < 0) return sistemHatasi(errno);
  return {};
}

bool baglantininKabulHatasi(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    // A connection reset or aborted while it waited in the backlog.
    case ECONNABORTED:
    case ECONNRESET:
    // accept(2) on Linux: errors already pending on the new connection are
    // returned by accept itself, and are to be taken like EAGAIN.
    case EPROTO:
    case ENOPROTOOPT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
    // A packet filter refused the connection.
    case EPERM:
      return true;
    default:
      return false;
  }
}

void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type soket) {
  // shutdown, not close: it wakes a poll or read in another thread, and the
  // descriptor stays ours until its owner closes it.
  ::shutdown(soket, SHUT_RDWR);
}

std::size_t okunmayiBekleyen(boost::asio::ip::tcp::socket::native_handle_type soket) {
  int n = 0;
  return ::ioctl(soket, FIONREAD, &n) == 0 && n > 0 ? static_cast<std::size_t>(n) : 0;
}

void tanimlayicilariYukselt() {
  rlimit s{};
  if (::getrlimit(RLIMIT_NOFILE, &s) != 0 || s.rlim_cur >= s.rlim_max) return;
  s.rlim_cur = s.rlim_max;
  // An unlimited hard limit is refused above the kernel's nr_open; the
  // soft limit then stays where it was, which still serves.
  ::setrlimit(RLIMIT_NOFILE, &s);
}

std::size_t tanimlayiciSiniri() {
  rlimit s{};
  if (::getrlimit(RLIMIT_NOFILE, &s) != 0 || s.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  return static_cast<std::size_t>(s.rlim_cur);
}

}  // namespace soket
