/*
 * Carries a request target from raw text to the route that answers it. hedefiBol cuts out the path
 * and query, yuzdeCoz decodes the path, and basliktaIsle works on that decoded path with the query
 * still raw, because it copies the query unchanged into a redirect. It either fills the reply and
 * returns null or hands back the matching route, whose handler isle runs at once. Lookups take no
 * lock, so routes and checks must be in place before requests are looked up from several threads.
 */
#include "http_yol.h"

#include "metin.h"

namespace http {

namespace {

/// Escapes a clean path for a Location header the way URL writers do: "/"
/// and the sub-delimiters stay, "?" and everything else outside the
/// unreserved set becomes %XX.
std::string yoluKacir(std::string_view yol) {
  std::string s;
  s.reserve(yol.size());
  for (unsigned char c : yol) {
    // The path is already decoded, so a "%" or "?" in it is plain data and must be escaped: "/a
    // b/?" becomes "/a%20b/%3F".
    bool duz =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::string_view("-_.~$&+,/:;=@").find(static_cast<char>(c)) != std::string_view::npos;
    if (duz) {
      s += static_cast<char>(c);
    } else {
      s += '%';
      onaltilik::ekle(s, c, onaltilik::buyuk);
    }
  }
  return s;
}

// The redirect's query is copied raw into a link, where an unescaped double quote would end the
// href early.
std::string htmlKacir(std::string_view metin) {
  std::string s;
  for (char c : metin) {
    switch (c) {
      case '&':
        s += "&amp;";
        break;
      case '<':
        s += "&lt;";
        break;
      case '>':
        s += "&gt;";
        break;
      case '"':
        s += "&#34;";
        break;
      case '\'':
        s += "&#39;";
        break;
      default:
        s += c;
    }
  }
  return s;
}

}  // namespace

// The returned views look into the caller's buffer, which must outlive them.
std::optional<std::pair<std::string_view, std::string_view>> hedefiBol(std::string_view hedef) {
  if (hedef.empty()) return std::nullopt;
  if (hedef[0] != '/') {
    auto sema = hedef.find("://");
    if (sema == 0 || sema == std::string_view::npos) return std::nullopt;
    auto yolBasi = hedef.find_first_of("/?", sema + 3);
    hedef = yolBasi == std::string_view::npos ? std::string_view() : hedef.substr(yolBasi);
  }
  auto soru = hedef.find('?');
  std::string_view yol = hedef.substr(0, soru);
  std::string_view sorgu =
      soru == std::string_view::npos ? std::string_view() : hedef.substr(soru + 1);
  if (yol.empty()) yol = "/";
  return std::pair{yol, sorgu};
}

std::optional<std::string> yuzdeCoz(std::string_view s) {
  std::string cikti;
  if (!yuzdeCoz(s, cikti)) return std::nullopt;
  return cikti;
}

bool yuzdeCoz(std::string_view s, std::string& cikti) {
  cikti.clear();
  for (;;) {
    // The bytes up to the next escape go in with one append.
    const std::size_t yuzde = s.find('%');
    cikti.append(s.substr(0, yuzde));
    if (yuzde == std::string_view::npos) return true;
    // Two digits must follow: "a%4" has its "%" at 1 and size 3, so 3 >= 3 fails. On failure cikti
    // keeps what was decoded before the bad escape.
    if (yuzde + 2 >= s.size()) return false;
    const int ust = onaltilik::deger(s[yuzde + 1]), alt = onaltilik::deger(s[yuzde + 2]);
    if (ust < 0 || alt < 0) return false;
    cikti += static_cast<char>(ust * 16 + alt);
    // Decoded bytes are not scanned again, so "%2541" gives "%41" and not "A".
    s.remove_prefix(yuzde + 3);
  }
}

bool yolTemiz(std::string_view yol) {
  // Without "//" and "/." every element is there and is neither "." nor
  // "..": cleaning changes nothing. A path with them may still be clean
  // ("/.well-known"); yoluTemizle decides that.
  return !yol.empty() && yol[0] == '/' && yol.find("//") == std::string_view::npos &&
         yol.find("/.") == std::string_view::npos;
}

std::string yoluTemizle(std::string_view yol) {
  // Used as a stack: "/a/b/../c/" pushes a and b, drops b at "..", pushes c and gives "/a/c/".
  std::vector<std::string_view> ogeler;
  std::size_t i = 0;
  while (i < yol.size()) {
    std::size_t son = yol.find('/', i);
    if (son == std::string_view::npos) son = yol.size();
    std::string_view oge = yol.substr(i, son - i);
    if (oge == "..") {
      if (!ogeler.empty()) ogeler.pop_back();  // ".." at the root stays at the root
    } else if (!oge.empty() && oge != ".") {
      ogeler.push_back(oge);
    }
    i = son + 1;
  }
  std::string temiz;
  for (auto oge : ogeler) {
    temiz += '/';
    temiz += oge;
  }
  // One test covers both cases, so "/a/../" yields a single "/".
  if (temiz.empty() || (!yol.empty() && yol.back() == '/')) temiz += '/';
  return temiz;
}

void Yonlendirici::ekle(std::string yol, Isleyici isleyici) {
  yollar_.push_back({std::move(yol), false, Rota{nullptr, 0, std::move(isleyici)}});
}

void Yonlendirici::ekle(std::string yol, Rota rota) {
  yollar_.push_back({std::move(yol), false, std::move(rota)});
}

void Yonlendirici::agacEkle(std::string onEk, Rota rota) {
  yollar_.push_back({std::move(onEk), true, std::move(rota)});
}

void Yonlendirici::onKontrolKoy(OnKontrol kontrol) { onKontrol_ = std::move(kontrol); }

// The returned pointer looks into yollar_, so adding a route later may leave it dangling.
const Rota* Yonlendirici::basliktaIsle(Cevap& c, const Istek& i) const {
  if (onKontrol_ && onKontrol_(c, i)) return nullptr;
  if (std::string temiz; !yolTemiz(i.yol) && (temiz = yoluTemizle(i.yol)) != i.yol) {
    // The router's own replies carry nothing a check may have set.
    c = Cevap{};
    c.durum = 301;
    std::string hedef = yoluKacir(temiz);
    if (!i.sorgu.empty()) hedef += "?" + i.sorgu;
    c.baslikKoy("Location", hedef);
    if (i.yontem == "GET" || i.yontem == "HEAD") {
      c.baslikKoy("Content-Type", "text/html; charset=utf-8");
      c.govde = "<a href=\"" + htmlKacir(hedef) + "\">Moved Permanently</a>.\n\n";
    }
    return nullptr;
  }
  for (const auto& [yol, agac, rota] : yollar_) {
    // The first match in the order of adding wins; a tree added before an exact path beneath it
    // hides that path.
    if (agac ? !i.yol.starts_with(yol) : yol != i.yol) continue;
    // Headers set by either check stay in the reply for the handler to build on.
    if (rota.onKontrol && rota.onKontrol(c, i)) return nullptr;
    return &rota;
  }
  c = Cevap{};
  c.durum = 404;
  c.baslikKoy("Content-Type", "text/plain; charset=utf-8");
  c.baslikKoy("X-Content-Type-Options", "nosniff");
  c.govde = "404 page not found\n";
  return nullptr;
}

void Yonlendirici::isle(Cevap& c, const Istek& i) const {
  // A route without a handler leaves the reply as the checks left it.
  if (const Rota* r = basliktaIsle(c, i); r && r->isleyici) r->isleyici(c, i);
}

}  // namespace http
