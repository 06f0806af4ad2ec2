#include "soket.h"

#include <fcntl.h>
#include <sys/socket.h>

#include <cerrno>

namespace soket {

boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici) {
  // SO_REUSEADDR never lets two live listeners share the port on Linux; it
  // only lets a successor bind while the old connections sit in TIME_WAIT.
  boost::system::error_code ec;
  dinleyici.set_option(boost::asio::socket_base::reuse_address(true), ec);
  if (ec) return ec;
  int fd = dinleyici.native_handle();
  int bayraklar = ::fcntl(fd, F_GETFD);
  if (bayraklar < 0 || ::fcntl(fd, F_SETFD, bayraklar | FD_CLOEXEC) < 0)
    return {errno, boost::system::system_category()};
  return {};
}

void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type soket) {
  // shutdown, not close: it wakes a poll or read in another thread, and the
  // descriptor stays ours until its owner closes it.
  ::shutdown(soket, SHUT_RDWR);
}

std::pair<boost::asio::ip::tcp::socket::native_handle_type, boost::asio::ip::tcp::socket::native_handle_type>
ciftAc(boost::system::error_code& ec) {
  // A local pair: nothing of the network stack, no TIME_WAIT left behind.
  int uclar[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, uclar) != 0) {
    ec = {errno, boost::system::system_category()};
    return {-1, -1};
  }
  ec = {};
  return {uclar[0], uclar[1]};
}

}  // namespace soket
