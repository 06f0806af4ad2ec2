#include "soket.h"

#include <winsock2.h>
#include <windows.h>

namespace soket {

boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici) {
  // Without this option Windows lets another socket that asks for sharing
  // bind the same address and steal connections; SO_REUSEADDR is never set.
  SOCKET s = dinleyici.native_handle();
  BOOL evet = TRUE;
  if (::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&evet),
                   sizeof evet) != 0)
    return {::WSAGetLastError(), boost::system::system_category()};
  // A started successor must not inherit the listener and keep the port held.
  if (!::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0))
    return {static_cast<int>(::GetLastError()), boost::system::system_category()};
  return {};
}

void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type yerel) {
  SOCKET soket = yerel;
  // shutdown alone does not wake a recv blocked in another thread on
  // Windows; cancelling the handle's I/O does, and leaves the socket open
  // for its owner to close.
  ::shutdown(soket, SD_BOTH);
  ::CancelIoEx(reinterpret_cast<HANDLE>(soket), nullptr);
}

}  // namespace soket
