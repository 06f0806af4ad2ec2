#include "soket.h"

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

namespace soket {

boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici) {
  // Neither SO_REUSEADDR nor SO_EXCLUSIVEADDRUSE: Windows' default. With
  // SO_REUSEADDR another process could bind the same port and take our
  // connections. With SO_EXCLUSIVEADDRUSE a port cannot be bound again
  // (by a socket with that option) until the connections the first
  // listener accepted are inactive, so the successor an update starts
  // could find the port unavailable. The default checks no TIME_WAIT
  // connection at bind, still refuses a second listener (WSAEADDRINUSE,
  // the single-copy rule), and keeps other users' processes from binding
  // over ours (enhanced socket security, since Windows Server 2003).
  SOCKET s = dinleyici.native_handle();
  // A started successor must not inherit the listener and keep the port held.
  if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0))
    return sistemHatasi(static_cast<int>(::GetLastError()));
  return {};
}

bool baglantininKabulHatasi(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category()) return false;
  switch (ec.value()) {
    // AcceptEx completes with these when the client reset or closed the
    // connection before it was accepted; accept() reports the same as
    // WSAECONNRESET ("an incoming connection was indicated, but was
    // subsequently terminated by the remote peer") or WSAECONNABORTED.
    case ERROR_NETNAME_DELETED:
    case ERROR_CONNECTION_ABORTED:
    case WSAECONNRESET:
    case WSAECONNABORTED:
    case WSAENETRESET:
    // Wine completes AcceptEx of a connection reset before it was accepted
    // with "unexpected network error".
    case ERROR_UNEXP_NET_ERR:
      return true;
    default:
      return false;
  }
}

void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type yerel) {
  SOCKET soket = yerel;
  // shutdown alone does not wake a recv blocked in another thread on
  // Windows; cancelling the handle's I/O does, and leaves the socket open
  // for its owner to close.
  ::shutdown(soket, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(soket), nullptr);
}

std::size_t okunmayiBekleyen(boost::asio::ip::tcp::socket::native_handle_type soket) {
  u_long n = 0;
  return ::ioctlsocket(soket, FIONREAD, &n) == 0 ? static_cast<std::size_t>(n) : 0;
}

// Windows has no per-process limit of sockets to raise; a shortage shows as
// WSAENOBUFS or WSAEMFILE from accept, which the front handles.
void tanimlayicilariYukselt() {}

std::size_t tanimlayiciSiniri() { return SIZE_MAX; }

}  // namespace soket
