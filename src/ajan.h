// Start-up and lifecycle of the agent: its port, its start time, the Host
// check before routing, the routes and the exit codes.
#pragma once

#include <chrono>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "ajan_isleyiciler.h"
#include "arayan.h"
#include "http_sunucu.h"
#include "spooler.h"

/// The TCP port the agent listens on, on 127.0.0.1 only.
inline constexpr unsigned short ajanPortu = 9110;

/// The instant the process initialised, taken before the main flow runs.
extern const BaslamaZamani baslamaZamani;

/// Refuses (403) requests whose Host is neither 127.0.0.1:9110 nor
/// localhost:9110, before routing: a guard against DNS rebinding.
bool hostReddet(http::Cevap& c, const http::Istek& i);

/// How the agent learns who calls on a connection (arayan::arayaniBul; a
/// test gives its own).
using ArayanBulucu = std::function<arayan::Sonuc(arayan::Uc istemci, arayan::Uc ajan)>;

/// The router with the agent's routes and two checks before routing, over
/// the given spooler; the print routes remember their jobs and keys in
/// `kayit`. The Host check (hostReddet), then the caller check: every
/// request but a preflight from a program of another session (Windows) or
/// user (Linux) is refused with 403, the common headers and the text
/// baskaOturumMetni, on every path (the router's own 404 and redirects
/// included), with no body read: one person's page must neither print on
/// another's printers nor read their printers and jobs. The caller is looked
/// up with `bul` once per connection, at its first request that is not a
/// preflight; a refusal is logged once per connection. When the system
/// cannot tell who calls, the request is served, and that is logged once
/// for the router's life.
http::Yonlendirici yonlendiriciKur(const spooler::Tablo& s, YazdirmaKaydi& kayit,
                                   ArayanBulucu bul = arayan::arayaniBul);

/// The whole life of the agent over the spooler `s` (the platform's, or a
/// fake in tests): start-up, serving, and the exit codes.
[[noreturn]] void ajanCalistir(const spooler::Tablo& s);
