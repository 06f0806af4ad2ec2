#include "soket_cifti.h"

#include "soket.h"

#include <sys/socket.h>

#include <cerrno>

namespace soket {

std::pair<boost::asio::ip::tcp::socket::native_handle_type,
          boost::asio::ip::tcp::socket::native_handle_type>
ciftAc(boost::system::error_code& ec) {
  // A local pair: nothing of the network stack, no TIME_WAIT left behind.
  int uclar[2] = {-1, -1};
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, uclar) != 0) {
    ec = sistemHatasi(errno);
    return {-1, -1};
  }
  ec = {};
  return {uclar[0], uclar[1]};
}

}  // namespace soket
