// What the HTTP front needs from the system's sockets beyond Asio: the
// listener's address rule, and cutting a connection that another thread may
// be blocked reading. soket_posix.cpp and soket_win32.cpp implement it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace soket {

/// Prepares an opened, not yet bound listener: no other socket may share its
/// address, a restart binds at once, and programs we start do not inherit it.
boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici);

/// Ends a connection at once in both directions, waking a thread blocked
/// reading it. Safe while another thread uses the socket; does not close it.
void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type soket);

}  // namespace soket
