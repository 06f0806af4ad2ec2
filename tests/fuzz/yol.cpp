// Path decoding, path cleaning and routing, over paths and queries of any bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http_sunucu.h"
#include "ortak.h"

namespace {

using fuzz::dogrula;

bool onaltilik(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

/// Every byte as %XX.
std::string hepsiniKacir(std::string_view s) {
  static constexpr char rakam[] = "0123456789abcdef";
  std::string d;
  for (unsigned char c : s) {
    d += '%';
    // c is unsigned, so c >> 4 is 0 to 15 and stays inside rakam for bytes from 80 up too; '/'
    // (2F) becomes %2f.
    d += rakam[c >> 4];
    d += rakam[c & 15];
  }
  return d;
}

/// A clean path: rooted, no empty, "." or ".." element, and idempotent under cleaning.
void temizMi(const std::string& temiz, std::string_view kaynak) {
  dogrula(!temiz.empty() && temiz[0] == '/', "a clean path is rooted", kaynak);
  dogrula(temiz.find("//") == std::string::npos, "a clean path has no empty element", kaynak);
  // The added slash lets the same search catch a last element as well: "/a/.." becomes "/a/../"
  // and is caught, while "/..." is not.
  const std::string ortasi = temiz + (temiz.back() == '/' ? "" : "/");
  dogrula(ortasi.find("/./") == std::string::npos && ortasi.find("/../") == std::string::npos,
          "a clean path has no . or .. element", kaynak);
  dogrula(http::yoluTemizle(temiz) == temiz, "cleaning a clean path changes nothing", kaynak);
}

const char* const yollar[] = {"/saglik", "/yazdir", "/a/", "/a/b"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  FuzzedDataProvider f(veri, boy);
  const std::string yontem = f.PickValueInArray({"GET", "HEAD", "POST", "OPTIONS", "get"});
  const std::string ham = f.ConsumeRandomLengthString(512);
  // A query as a request target can carry it: no control bytes, no space.
  std::string sorgu = f.ConsumeRemainingBytesAsString();
  for (char& c : sorgu)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) c = 'q';

  // Decoding: fails exactly on a malformed escape, and undoes escaping.
  bool bozukKacis = false;
  // Skipping the two digits of a good escape keeps them from being read again: "%2541" is one
  // escape and the text "41". A '%' with fewer than two characters after it, as in "%4", is
  // malformed.
  for (std::size_t i = 0; i < ham.size(); ++i) {
    if (ham[i] != '%') continue;
    if (i + 2 >= ham.size() || !onaltilik(ham[i + 1]) || !onaltilik(ham[i + 2])) {
      bozukKacis = true;
      break;
    }
    i += 2;
  }
  const std::optional<std::string> cozulen = http::yuzdeCoz(ham);
  dogrula(cozulen.has_value() == !bozukKacis, "decoding fails exactly on a malformed escape", ham);
  dogrula(http::yuzdeCoz(hepsiniKacir(ham)) == ham, "decoding undoes escaping", ham);

  // Cleaning.
  const std::string temiz = http::yoluTemizle(ham);
  temizMi(temiz, ham);
  // The root ends in a slash whatever the input ended in, the empty path included; another clean
  // path must end in one exactly when the input did.
  const bool egikCizgiyle = temiz == "/" || (!ham.empty() && ham.back() == '/');
  dogrula((temiz.back() == '/') == egikCizgiyle, "a trailing slash is kept, and only that", ham);
  if (http::yolTemiz(ham)) dogrula(temiz == ham, "a path the quick look calls clean is", ham);

  // Routing a decoded path.
  if (!cozulen) return 0;
  http::Yonlendirici y;
  // Each handler writes the path it was registered under, so the body tells below which route ran.
  for (const char* yol : yollar)
    y.ekle(yol, [yol](http::Cevap& c, const http::Istek&) { c.govde = yol; });
  http::Istek i{yontem, *cozulen, sorgu, {}, {}};
  http::Cevap c;
  y.isle(c, i);
  // Cleaning follows decoding, so escaped dots count: "/a/%2e%2e/saglik" decodes to
  // "/a/../saglik", and the redirect must name "/saglik".
  const std::string hedef = http::yoluTemizle(*cozulen);
  if (hedef != *cozulen) {
    dogrula(c.durum == 301, "an unclean path is redirected", *cozulen);
    const std::string* konum = c.baslik("Location");
    dogrula(konum != nullptr, "a redirect has a Location", *cozulen);
    // The Location's path decodes to the clean path, and the query comes along.
    const std::size_t soru = konum->find('?');
    // The path ends at the first '?', so a '?' that belongs to the path itself has to come
    // escaped, or the comparison with hedef fails. With no '?' the npos length takes the whole
    // Location.
    const std::optional<std::string> konumYolu = http::yuzdeCoz(konum->substr(0, soru));
    dogrula(konumYolu == hedef, "the Location names the clean path", *konum);
    // A Location without '?' is accepted only for an empty query.
    dogrula(soru == std::string::npos ? sorgu.empty() : konum->substr(soru + 1) == sorgu,
            "the Location keeps the query", *konum);
    for (unsigned char b : konum->substr(0, soru))
      dogrula(b > 0x20 && b < 0x7F, "a Location's path is printable ASCII", *konum);
    // The names are compared exactly, so the redirect's body is not checked for "get", POST or
    // OPTIONS.
    if (yontem == "GET" || yontem == "HEAD") {
      const std::size_t bas = c.govde.find('"'), son = c.govde.find("\">");
      dogrula(bas != std::string::npos && son != std::string::npos, "the redirect page links",
              c.govde);
      const std::string nitelik = c.govde.substr(bas + 1, son - bas - 1);
      dogrula(nitelik.find_first_of("\"<>") == std::string::npos,
              "the link cannot end its attribute", c.govde);
    }
    return 0;
  }
  bool bilinen = false;
  // Whole paths are compared, so "/a/" is no prefix route: "/a/c" must give 404, and so must "/a".
  for (const char* yol : yollar) bilinen = bilinen || hedef == yol;
  if (bilinen) {
    dogrula(c.durum == 200 && c.govde == hedef, "a clean known path reaches its handler", hedef);
  } else {
    dogrula(c.durum == 404 && c.govde == "404 page not found\n", "an unknown path is 404", hedef);
  }
  return 0;
}
