// The JSON writer over objects of any texts: its output must read back, with
// a general JSON reader, as the same object, with invalid UTF-8 as U+FFFD.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "json_yazici.h"
#include "ortak.h"

namespace {

using fuzz::dogrula;
using json = nlohmann::ordered_json;

json beklenen(const JsonDeger& d) {
  if (auto* s = std::get_if<std::string>(&d)) return fuzz::yedekli(*s);
  if (auto* n = std::get_if<std::int64_t>(&d)) return *n;
  if (auto* b = std::get_if<bool>(&d)) return *b;
  json dizi = json::array();
  for (const auto& s : std::get<std::vector<std::string>>(d)) dizi.push_back(fuzz::yedekli(s));
  return dizi;
}

/// What a page may paste into HTML or a script: none of these may appear raw.
void tarayicidaGuvenli(const std::string& yazi) {
  dogrula(yazi.find_first_of("<>&\n\r") == std::string::npos, "no markup character or line break",
          yazi);
  dogrula(yazi.find("\xE2\x80\xA8") == std::string::npos &&
              yazi.find("\xE2\x80\xA9") == std::string::npos,
          "no raw U+2028 or U+2029", yazi);
  dogrula(fuzz::gecerliUtf8(yazi), "valid UTF-8", yazi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  FuzzedDataProvider f(veri, boy);
  // Members in any order, a key maybe more than once (the first stays).
  JsonNesne nesne;
  for (int n = 0; f.remaining_bytes() > 0 && n < 16; ++n) {
    std::string anahtar = f.ConsumeRandomLengthString(64);
    switch (f.ConsumeIntegralInRange(0, 3)) {
      case 0:
        nesne.koy(anahtar, f.ConsumeRandomLengthString(128));
        break;
      case 1:
        nesne.koy(anahtar, f.ConsumeIntegral<std::int64_t>());
        break;
      case 2:
        nesne.koy(anahtar, f.ConsumeBool());
        break;
      default: {
        std::vector<std::string> v(f.ConsumeIntegralInRange(0, 6));
        for (auto& s : v) s = f.ConsumeRandomLengthString(64);
        nesne.koy(anahtar, std::move(v));
      }
    }
  }

  const std::string yazi = jsonYaz(nesne);
  tarayicidaGuvenli(yazi);
  const json okunan = json::parse(yazi, nullptr, false);
  dogrula(!okunan.is_discarded(), "the output is JSON", yazi);
  // Keys that differ only in invalid bytes meet after the replacement: the
  // reader keeps the first one's place and the last one's value.
  json b = json::object();
  for (const auto& [anahtar, deger] : nesne) b[fuzz::yedekli(anahtar)] = beklenen(deger);
  dogrula(okunan == b, "the output reads back as the object, keys in order", yazi);

  for (const auto& [anahtar, deger] : nesne) {
    const std::string metin = jsonMetin(anahtar);
    tarayicidaGuvenli(metin);
    const json tek = json::parse(metin, nullptr, false);
    dogrula(!tek.is_discarded() && tek == fuzz::yedekli(anahtar), "one string reads back", metin);
  }
  return 0;
}
