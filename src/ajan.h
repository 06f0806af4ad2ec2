// Start-up and lifecycle, the HTTP front's conventions, the health report,
// the print endpoints and the measurement test label.
#pragma once

#include <chrono>
#include <ctime>
#include <string>
#include <string_view>

#include "http_sunucu.h"
#include "json_yazici.h"
#include "spooler.h"

/// The TCP port the agent listens on, on 127.0.0.1 only.
inline constexpr unsigned short ajanPortu = 9110;

/// The instant the process initialised: wall clock for the report, monotonic for uptime.
struct BaslamaZamani {
  std::time_t duvar;
  std::chrono::steady_clock::time_point monoton;
};
extern const BaslamaZamani baslamaZamani;

/// Is the origin text one of the allowed origins (byte for byte)?
bool izinliKaynak(std::string_view kaynak);

/// Sets the common headers (CORS for allowed origins, JSON content type).
void basliklar(http::Cevap& c, const http::Istek& i);
/// Writes the status and the value as JSON followed by a line feed.
void cevap(http::Cevap& c, unsigned durum, const JsonNesne& deger);

/// Refuses (403) requests whose Host is neither 127.0.0.1:9110 nor
/// localhost:9110, before routing: a guard against DNS rebinding.
bool hostReddet(http::Cevap& c, const http::Istek& i);

/// The router with the agent's three routes and the Host check, over the given spooler.
http::Yonlendirici yonlendiriciKur(const spooler::Tablo& s);

/// Is another agent answering on the port? GET /saglik with a 3 s limit over
/// the whole exchange; true when the body's "durum" is the string "ok".
bool digerKopyaCalisiyor(unsigned short port = ajanPortu,
                         std::chrono::milliseconds sinir = std::chrono::seconds(3));

/// The whole life of the agent: start-up, serving, and the exit codes.
[[noreturn]] void ajanCalistir();
