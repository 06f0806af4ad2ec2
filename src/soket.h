// What the HTTP front needs from the system's sockets beyond Asio: the
// listener's address rule, a failed call's error code, which accept failures
// belong to one connection, cutting a connection from another thread, the
// bytes waiting on a connection, and the limit of open descriptors.
// soket_posix.cpp and soket_win32.cpp implement it, soket.cpp the part they
// share.
#pragma once

#include <cstddef>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace soket {

/// Prepares an opened, not yet bound listener: no other socket may share its
/// address, a restart binds at once, and programs we start do not inherit it.
boost::system::error_code dinleyiciHazirla(boost::asio::ip::tcp::acceptor& dinleyici);

/// The error code of a failed call whose system error code (errno,
/// GetLastError) is `kod`: the system's own, or for 0, where the system gave
/// no reason, one that still reads as a failure, with metin::nedenYok as its
/// text (an empty code would tell the caller the call succeeded).
boost::system::error_code sistemHatasi(int kod);

/// True when a failed accept concerns only the connection being accepted
/// (its client reset or abandoned it before the accept completed): the
/// listener is sound and accepting goes on at once. Any other failure is the
/// listener's own, or a shortage that the front handles apart.
bool baglantininKabulHatasi(const boost::system::error_code& ec);

/// Ends a connection at once in both directions, waking a thread blocked
/// reading it. Safe while another thread uses the socket; does not close it.
void baglantiyiKes(boost::asio::ip::tcp::socket::native_handle_type soket);

/// Bytes that have arrived on a connection and wait to be read; safe from
/// any thread while the socket is open.
std::size_t okunmayiBekleyen(boost::asio::ip::tcp::socket::native_handle_type soket);

/// Raises the process's limit of open descriptors as far as the system
/// allows, as Go's runtime does at start: every connection holds one, and
/// the default soft limit on Linux (1024) is reached by a thousand idle
/// clients. Nothing to do where there is no such limit.
void tanimlayicilariYukselt();

/// How many descriptors the process may have open; SIZE_MAX where there is
/// no such limit.
std::size_t tanimlayiciSiniri();

}  // namespace soket
