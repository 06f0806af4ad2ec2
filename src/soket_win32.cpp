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
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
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

std::pair<boost::asio::ip::tcp::socket::native_handle_type,
          boost::asio::ip::tcp::socket::native_handle_type>
ciftAc(boost::system::error_code& ec) {
  // No socketpair here: a loopback listener that lives for one accept. The
  // accepted peer must be our own end, not another local program that
  // connected first.
  SOCKET dinleyici = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  SOCKET a = INVALID_SOCKET, b = INVALID_SOCKET;
  sockaddr_in adres{}, aAdresi{}, bAdresi{};
  adres.sin_family = AF_INET;
  adres.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  int boy = sizeof adres, aBoyu = sizeof aAdresi, bBoyu = sizeof bAdresi;
  BOOL evet = TRUE;
  bool tamam =
      dinleyici != INVALID_SOCKET &&
      ::setsockopt(dinleyici, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&evet),
                   sizeof evet) == 0 &&
      ::bind(dinleyici, reinterpret_cast<sockaddr*>(&adres), sizeof adres) == 0 &&
      ::getsockname(dinleyici, reinterpret_cast<sockaddr*>(&adres), &boy) == 0 &&
      ::listen(dinleyici, 1) == 0 &&
      (a = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)) != INVALID_SOCKET &&
      ::connect(a, reinterpret_cast<sockaddr*>(&adres), sizeof adres) == 0 &&
      ::getsockname(a, reinterpret_cast<sockaddr*>(&aAdresi), &aBoyu) == 0 &&
      (b = ::accept(dinleyici, reinterpret_cast<sockaddr*>(&bAdresi), &bBoyu)) != INVALID_SOCKET;
  if (tamam && (aAdresi.sin_port != bAdresi.sin_port ||
                aAdresi.sin_addr.s_addr != bAdresi.sin_addr.s_addr)) {
    ::WSASetLastError(WSAECONNREFUSED);
    tamam = false;
  }
  ec = tamam ? boost::system::error_code()
             : boost::system::error_code(::WSAGetLastError(), boost::system::system_category());
  if (dinleyici != INVALID_SOCKET) ::closesocket(dinleyici);
  if (!tamam) {
    if (a != INVALID_SOCKET) ::closesocket(a);
    if (b != INVALID_SOCKET) ::closesocket(b);
    return {INVALID_SOCKET, INVALID_SOCKET};
  }
  return {static_cast<boost::asio::ip::tcp::socket::native_handle_type>(a),
          static_cast<boost::asio::ip::tcp::socket::native_handle_type>(b)};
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
