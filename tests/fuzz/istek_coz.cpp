// Body decoding: whatever bytes anything on the machine posts to the agent.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "istek.h"
#include "ortak.h"

namespace {

using json = nlohmann::json;
using fuzz::dogrula;

/// Texts equal, numbers equal bit for bit (the sign of zero included; a
/// deadline not given is NaN on both).
bool ayni(const istek& a, const istek& b) {
  const auto esit = [](double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || (x == y && std::signbit(x) == std::signbit(y));
  };
  return a.Yazici == b.Yazici && a.Zpl == b.Zpl && a.Zpl64 == b.Zpl64 && esit(a.En, b.En) &&
         esit(a.Boy, b.Boy) && esit(a.SonSure, b.SonSure);
}

/// A key as the record's fields are matched: ASCII letters without case,
/// every other byte as it is (the dotless ı too).
std::string katla(std::string_view k) {
  std::string d;
  for (char c : k) d += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return d;
}

/// The record's decoding of `govde`, or nothing when it fails.
std::optional<istek> coz(std::string_view govde) {
  istek r;
  std::string hata;
  if (!istekCoz(govde, &r, &hata)) return std::nullopt;
  return r;
}

/// The body with an ignored member put first in its object, whose value is
/// a number beyond the double range; nothing when the body is no object
/// with a member.
std::optional<std::string> tasanUyeyle(std::string_view govde) {
  const std::size_t ac = govde.find_first_not_of(" \t\r\n");
  if (ac == std::string_view::npos || govde[ac] != '{') return std::nullopt;
  const std::size_t sonraki = govde.find_first_not_of(" \t\r\n", ac + 1);
  if (sonraki == std::string_view::npos || govde[sonraki] == '}') return std::nullopt;
  return std::string(govde.substr(0, ac + 1)) + "\"x\":-1e400," + std::string(govde.substr(ac + 1));
}

/// Inputs where nlohmann's own reading settles the result: no byte or
/// escape that the decoder replaces with U+FFFD, no NUL (nlohmann's end of
/// input), no byte order mark, and nesting far below the decoder's limit.
bool nlohmannHakem(std::string_view g) {
  if (g.size() > 16384 || !fuzz::gecerliUtf8(g) || g.find('\0') != std::string_view::npos ||
      g.substr(0, 3) == "\xEF\xBB\xBF")
    return false;
  for (std::size_t i = g.find("\\u"); i != std::string_view::npos; i = g.find("\\u", i + 1)) {
    const char c = i + 2 < g.size() ? g[i + 2] : 0;
    if (c == 'd' || c == 'D') return false;  // maybe a surrogate
  }
  return true;
}

/// What decoding must give for a body nlohmann reads as `j`: nothing for a failure.
std::optional<istek> beklenen(const json& j) {
  istek r;
  if (j.is_null()) return r;
  if (!j.is_object()) return std::nullopt;
  for (const auto& [anahtar, deger] : j.items()) {
    const std::string alan = katla(anahtar);
    if (alan != "yazici" && alan != "zpl" && alan != "zpl64" && alan != "en" && alan != "boy" &&
        alan != "son_sure")
      continue;
    if (deger.is_null()) continue;
    if (alan == "yazici" || alan == "zpl" || alan == "zpl64") {
      if (!deger.is_string()) return std::nullopt;
      (alan == "zpl" ? r.Zpl : alan == "zpl64" ? r.Zpl64 : r.Yazici) = deger.get<std::string>();
    } else {
      if (!deger.is_number()) return std::nullopt;
      (alan == "en" ? r.En : alan == "boy" ? r.Boy : r.SonSure) = deger.get<double>();
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  const std::string_view govde(reinterpret_cast<const char*>(veri), boy);
  const istek isaret{"\x01yazici", "\x02zpl", 7.5, -3, "\x03zpl64"};
  istek sonuc = isaret;
  std::string hata;
  const bool tamam = istekCoz(govde, &sonuc, &hata);

  if (!tamam) {
    dogrula(ayni(sonuc, isaret), "a failed decoding leaves the record as it was");
    dogrula(!hata.empty(), "a failed decoding says why");
  } else {
    dogrula(fuzz::gecerliUtf8(sonuc.Yazici) && fuzz::gecerliUtf8(sonuc.Zpl) &&
                fuzz::gecerliUtf8(sonuc.Zpl64),
            "decoded texts are valid UTF-8");
    dogrula(std::isfinite(sonuc.En) && std::isfinite(sonuc.Boy), "decoded sizes are finite");
    // Written back as JSON, the record reads the same.
    json geri = {{"yazici", sonuc.Yazici},
                 {"zpl", sonuc.Zpl},
                 {"zpl64", sonuc.Zpl64},
                 {"en", sonuc.En},
                 {"boy", sonuc.Boy}};
    if (!std::isnan(sonuc.SonSure)) geri["son_sure"] = sonuc.SonSure;
    istek tekrar;
    std::string hata2;
    dogrula(istekCoz(geri.dump(), &tekrar, &hata2) && ayni(tekrar, sonuc),
            "a decoded record written back as JSON reads the same", hata2);
  }

  // A member the record does not know is read past whatever its number's
  // size: the body decodes as it did without it.
  if (tamam) {
    if (const auto tasan = tasanUyeyle(govde)) {
      const std::optional<istek> r = coz(*tasan);
      dogrula(r && ayni(*r, sonuc), "an ignored member's number beyond the double range matters",
              *tasan);
    }
  }

  if (!nlohmannHakem(govde)) return 0;
  // The top-level keys in order, to leave out bodies whose keys meet after folding.
  std::vector<std::string> anahtarlar;
  const json j = json::parse(
      govde.begin(), govde.end(),
      [&](int derinlik, json::parse_event_t olay, json& deger) {
        if (olay == json::parse_event_t::key && derinlik == 1)
          anahtarlar.push_back(katla(deger.get<std::string>()));
        return true;
      },
      /*allow_exceptions=*/false);
  if (j.is_discarded()) {
    // nlohmann stops at a number beyond the double range, which the decoder
    // reads past in a member it ignores: nlohmann settles nothing then.
    try {
      (void)json::parse(govde);
    } catch (const json::out_of_range&) {
      return 0;
    } catch (const json::exception&) {
    }
    dogrula(!tamam, "a body nlohmann refuses fails to decode");
    return 0;
  }
  std::sort(anahtarlar.begin(), anahtarlar.end());
  if (std::adjacent_find(anahtarlar.begin(), anahtarlar.end()) != anahtarlar.end()) return 0;
  const std::optional<istek> b = beklenen(j);
  dogrula(
      tamam == b.has_value(),
      tamam ? "decoded a body with a value of the wrong type" : "refused a body of the right form",
      hata);
  if (tamam) dogrula(ayni(sonuc, *b), "decoded fields differ from the body's members");
  return 0;
}
