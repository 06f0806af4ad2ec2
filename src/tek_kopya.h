// The single-copy probe: does an agent already answer on the port that this
// copy could not bind?
#pragma once

#include <chrono>

/// Is another agent answering on `port` of 127.0.0.1? GET /saglik with one
/// limit over the whole exchange; true when the body's first JSON value is an
/// object whose "durum" is the string "ok".
bool digerKopyaCalisiyor(unsigned short port,
                         std::chrono::milliseconds sinir = std::chrono::seconds(3));
