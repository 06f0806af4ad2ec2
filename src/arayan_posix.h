// The Linux side of the caller lookup that its tests reach: the reading of
// the kernel's text table of TCP sockets.
#pragma once

#include <string_view>
#include <vector>

#include "arayan.h"

namespace arayan {

/// The rows of /proc/net/tcp (its header line skipped): each socket's local
/// and remote end and its user (the "uid" column). Lines that do not read
/// as a row, and closed ends in TIME_WAIT (whose user is no longer kept),
/// are left out.
std::vector<TcpSatiri> procTcpOku(std::string_view metin);

}  // namespace arayan
