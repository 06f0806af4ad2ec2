#include "soket_cifti.h"

#include "soket.h"

#include <winsock2.h>
#include <windows.h>

namespace soket {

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
  ec = tamam ? boost::system::error_code() : sistemHatasi(::WSAGetLastError());
  if (dinleyici != INVALID_SOCKET) ::closesocket(dinleyici);
  if (!tamam) {
    if (a != INVALID_SOCKET) ::closesocket(a);
    if (b != INVALID_SOCKET) ::closesocket(b);
    return {INVALID_SOCKET, INVALID_SOCKET};
  }
  return {static_cast<boost::asio::ip::tcp::socket::native_handle_type>(a),
          static_cast<boost::asio::ip::tcp::socket::native_handle_type>(b)};
}

}  // namespace soket
