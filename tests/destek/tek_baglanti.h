// One connection served without a listener: a client's bytes in, the
// server's bytes out, through the HTTP front's own session.
#pragma once

#include <string>
#include <string_view>

#include "http_oturum.h"

namespace http {

/// Serves one connection on the calling thread as a server with this router
/// and these limits would: the client sends `girdi`, then closes its sending
/// side and reads until the server closes. Returns every byte the server
/// sent. No listener and no port: for fuzzing and tests.
std::string tekBaglantiyiIsle(const Yonlendirici& yonlendirici, std::string_view girdi,
                              OturumAyarlari ayarlar = {});

}  // namespace http
