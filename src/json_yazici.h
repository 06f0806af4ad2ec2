// The JSON text the agent's replies are made of. The browser-facing rules
// (sorted keys, <, > and & escaped, U+2028/U+2029 escaped, invalid UTF-8 as
// \ufffd, [] for an empty list) are those of the Go encoder the web
// application was written against; no general JSON library writes them, so
// this small writer covers the agent's own value types.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using JsonDeger = std::variant<std::string, std::int64_t, bool, std::vector<std::string>>;
/// An object; std::map keeps the keys in ascending byte order.
using JsonNesne = std::map<std::string, JsonDeger>;

/// The object as one line of JSON text, without the final line feed.
std::string jsonYaz(const JsonNesne& nesne);
/// One JSON string literal, quotes included.
std::string jsonMetin(std::string_view s);
