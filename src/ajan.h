// Start-up and lifecycle of the agent: its port, its start time, the Host
// check before routing, the routes and the exit codes.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "ajan_isleyiciler.h"
#include "http_sunucu.h"
#include "spooler.h"

/// The TCP port the agent listens on, on 127.0.0.1 only.
inline constexpr unsigned short ajanPortu = 9110;

/// The instant the process initialised, taken before the main flow runs.
extern const BaslamaZamani baslamaZamani;

/// Refuses (403) requests whose Host is neither 127.0.0.1:9110 nor
/// localhost:9110, before routing: a guard against DNS rebinding.
bool hostReddet(http::Cevap& c, const http::Istek& i);

/// The router with the agent's routes and the Host check, over the given
/// spooler; the print routes remember their jobs and keys in `kayit`.
http::Yonlendirici yonlendiriciKur(const spooler::Tablo& s, YazdirmaKaydi& kayit);

/// The whole life of the agent over the spooler `s` (the platform's, or a
/// fake in tests): start-up, serving, and the exit codes.
[[noreturn]] void ajanCalistir(const spooler::Tablo& s);
