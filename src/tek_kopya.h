// The single-copy probe: does an agent already answer on the port that this
// copy could not bind?
#pragma once

#include <chrono>
#include <string_view>

/// The text under "hata" of the agent's refusal (403) of a program of another
/// session or user; the probe of a copy started there recognises it.
inline constexpr std::string_view baskaOturumMetni =
    "ajan baska bir kullanicinin oturumunda calisiyor";

enum class DigerKopya {
  yok,           ///< no agent answers there (nothing, another program, too slow)
  calisiyor,     ///< an agent answers: "durum" is "ok"
  baskaOturumda  ///< an agent answers that it serves another session or user
};

/// Is another agent answering on `port` of 127.0.0.1? GET /saglik with one
/// limit over the whole exchange, decided on the body's first JSON value:
/// an object whose "durum" is the string "ok" is an agent; with status 403,
/// one whose "hata" is baskaOturumMetni is an agent of another session.
DigerKopya digerKopyaCalisiyor(unsigned short port,
                               std::chrono::milliseconds sinir = std::chrono::seconds(3));
