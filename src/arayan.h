// Who is at the other end of a loopback connection. The loopback interface
// is one per machine: on a machine where several people are logged on at
// once (a terminal server, fast user switching, several desktops on Linux),
// every user's programs reach the one agent that holds the port. The agent
// serves only its own: on Windows the programs of its own session (the
// connection's owning process from the TCP table, and that process's
// session), on Linux those of its own user (the user of the client's
// socket). arayan_posix.cpp and arayan_win32.cpp implement the lookup; the
// decision over a table of connections is here, the same on both.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace arayan {

/// One end of an IPv4 TCP connection; address and port in host byte order.
struct Uc {
  std::uint32_t adres = 0;
  std::uint16_t port = 0;
  bool operator==(const Uc&) const = default;
};

enum class Kim {
  ayni,     ///< the agent's own session (Windows) or user (Linux)
  baska,    ///< another session or user
  belirsiz  ///< the system could not tell
};

struct Sonuc {
  Kim kim = Kim::belirsiz;
  /// For `baska`, who calls ("oturum 2, surec 1234", "kullanici 1001"); for
  /// `belirsiz`, why it could not be told. Empty for `ayni`.
  std::string ayrinti;
  /// With `belirsiz`: the system names the owner of no connection, not even
  /// of the agent's own end; asking again is of no use.
  bool kalici = false;
};

/// Who owns the client's end `istemci` of a connection that the agent
/// accepted on `ajan`. Called while the connection is open; it takes a few
/// system calls (no wait on anything but the kernel).
Sonuc arayaniBul(Uc istemci, Uc ajan);

/// A row of the system's table of TCP connections with their owners: on
/// Windows the owning process, on Linux the socket's user.
struct TcpSatiri {
  Uc yerel;
  Uc uzak;
  std::uint32_t sahip = 0;
};

/// The session (Windows) or user (Linux) of an owner from the table;
/// nothing when it cannot be had, with the reason in `hata`.
using KimlikBulucu =
    std::function<std::optional<std::uint32_t>(std::uint32_t sahip, std::string* hata)>;

/// The decision over a table: the caller is the owner of the row whose local
/// end is the client's end and whose remote end is the agent's (not the
/// agent's own row of the same connection, whose ends are the other way
/// round); its identity from `kimligi` is compared with `kendi`, the
/// agent's own. No such row, an owner equal to `bilinmeyenSahip` (the table
/// names no owner), or an identity that cannot be had: `belirsiz` — and
/// `kalici` when the agent's own row of the connection names no owner
/// either (a system that keeps no owners: Wine gives every row process 0).
/// `kimlikAdi` and `sahipAdi` name the identity and the owner in the
/// result's text ("oturum", "surec"; the owner left out when null).
struct Tablo {
  std::span<const TcpSatiri> satirlar;
  std::optional<std::uint32_t> bilinmeyenSahip;
  const char* kimlikAdi;
  const char* sahipAdi;
};
Sonuc tablodanKarar(const Tablo& tablo, Uc istemci, Uc ajan, std::uint32_t kendi,
                    const KimlikBulucu& kimligi);

}  // namespace arayan
