// A connected pair of stream sockets of this process, for serving one
// connection without a listener. soket_cifti_posix.cpp and
// soket_cifti_win32.cpp implement it.
#pragma once

#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace soket {

/// Two connected stream sockets of this process, each to be assigned to a
/// tcp::socket that then owns it. No port is used: a fuzzer serves many
/// thousands of connections this way.
std::pair<boost::asio::ip::tcp::socket::native_handle_type,
          boost::asio::ip::tcp::socket::native_handle_type>
ciftAc(boost::system::error_code& ec);

}  // namespace soket
