// The client's rules that do not depend on the system: redirects, the
// proxy from the environment, and the one deadline of a request.
#include "guncelle_istemci.h"

#include <algorithm>
#include <cctype>

#include "ayarlar.h"
#include "metin.h"
#include "platform.h"
#include "platform_bilgisi.h"

namespace guncelle_istemci {

namespace {

using ascii::kucuk;

std::string kirp(std::string_view s) { return std::string(ascii::kirp(s)); }

/// The scheme of an address in lower case ("https"), empty without one.
std::string sema(const std::string& adres) {
  const auto iki = adres.find("://");
  if (iki == std::string::npos) return {};
  return kucuk(adres.substr(0, iki));
}

/// The authority of an absolute address ("host:port"), without user info.
std::string otorite(const std::string& adres) {
  const auto bas = adres.find("://");
  if (bas == std::string::npos) return {};
  const auto son = adres.find_first_of("/?#", bas + 3);
  std::string o =
      adres.substr(bas + 3, son == std::string::npos ? std::string::npos : son - bas - 3);
  const auto kullanici = o.rfind('@');
  if (kullanici != std::string::npos) o.erase(0, kullanici + 1);
  return o;
}

/// Splits "host:port" (or "[v6]:port"); the port is empty when none is written.
void hostPort(const std::string& o, std::string* host, std::string* port) {
  if (!o.empty() && o[0] == '[') {
    const auto kapa = o.find(']');
    *host = o.substr(1, kapa == std::string::npos ? std::string::npos : kapa - 1);
    *port = kapa != std::string::npos && kapa + 1 < o.size() && o[kapa + 1] == ':'
                ? o.substr(kapa + 2)
                : "";
    return;
  }
  const auto iki = o.rfind(':');
  *host = o.substr(0, iki);
  *port = iki == std::string::npos ? "" : o.substr(iki + 1);
}

std::string ortamdan(const std::function<std::string(const char*)>& ortam, const char* buyuk,
                     const char* kucukAd) {
  std::string d = ortam(buyuk);
  return d.empty() ? ortam(kucukAd) : d;
}

/// Does one NO_PROXY entry name the host (and port)? "*" names every host;
/// "example.com" names it and its subdomains, ".example.com" and
/// "*.example.com" only its subdomains; "host:port" names that port only.
bool vekilsizMi(std::string girdi, const std::string& host, const std::string& port) {
  if (girdi == "*") return true;
  std::string girdiHost, girdiPort;
  hostPort(girdi, &girdiHost, &girdiPort);
  if (girdiHost.find(':') != std::string::npos) {  // a bare IPv6 address
    girdiHost = girdi;
    girdiPort.clear();
  }
  if (!girdiPort.empty() && girdiPort != port) return false;
  if (girdiHost.rfind("*.", 0) == 0) girdiHost.erase(0, 1);
  if (girdiHost.empty()) return false;
  if (girdiHost[0] == '.') {
    return host.size() > girdiHost.size() &&
           host.compare(host.size() - girdiHost.size(), girdiHost.size(), girdiHost) == 0;
  }
  if (host == girdiHost) return true;
  return host.size() > girdiHost.size() + 1 &&
         host.compare(host.size() - girdiHost.size(), girdiHost.size(), girdiHost) == 0 &&
         host[host.size() - girdiHost.size() - 1] == '.';
}

/// Does the reference begin with a scheme ("https:", "mailto:")?
bool semaliMi(const std::string& r) {
  if (r.empty() || !std::isalpha(static_cast<unsigned char>(r[0]))) return false;
  std::size_t i = 1;
  while (i < r.size() && (std::isalnum(static_cast<unsigned char>(r[i])) || r[i] == '+' ||
                          r[i] == '-' || r[i] == '.')) {
    ++i;
  }
  return i < r.size() && r[i] == ':';
}

bool yonlendirmeMi(int durum) {
  return durum == 301 || durum == 302 || durum == 303 || durum == 307 || durum == 308;
}

}  // namespace

std::string vekilSec(const std::string& adres,
                     const std::function<std::string(const char*)>& ortam) {
  const std::string s = sema(adres);
  std::string vekil = s == "https"  ? ortamdan(ortam, "HTTPS_PROXY", "https_proxy")
                      : s == "http" ? ortamdan(ortam, "HTTP_PROXY", "http_proxy")
                                    : std::string();
  vekil = kirp(vekil);
  if (vekil.empty()) return {};
  std::string host, port;
  hostPort(kucuk(otorite(adres)), &host, &port);
  if (port.empty()) port = s == "https" ? "443" : "80";
  const std::string haric = kucuk(ortamdan(ortam, "NO_PROXY", "no_proxy"));
  std::size_t bas = 0;
  while (bas <= haric.size()) {
    auto virgul = haric.find(',', bas);
    if (virgul == std::string::npos) virgul = haric.size();
    if (vekilsizMi(kirp(haric.substr(bas, virgul - bas)), host, port)) return {};
    bas = virgul + 1;
  }
  return vekil;
}

std::string kullaniciAjani() {
  return std::string("TavrinelZebraAjani/") + ayarlar::surum + " (" + platform::sistemAdi() + ")";
}

std::string adresCoz(const std::string& taban, const std::string& konum) {
  if (semaliMi(konum)) return konum;
  const std::string s = sema(taban);
  if (konum.rfind("//", 0) == 0) return s + ":" + konum;
  const std::string kok = s + "://" + otorite(taban);
  if (konum.empty()) return taban;
  if (konum[0] == '/') return kok + konum;
  // A relative path replaces the last segment of the base's path.
  std::string yol = taban.substr(kok.size() <= taban.size() ? kok.size() : taban.size());
  yol = yol.substr(0, yol.find_first_of("?#"));
  if (konum[0] == '?') return kok + (yol.empty() ? "/" : yol) + konum;
  const auto bolu = yol.rfind('/');
  yol = bolu == std::string::npos ? "/" : yol.substr(0, bolu + 1);
  return kok + yol + konum;
}

Sonuc Istemci::al(const std::string& adres, const Alici& alici) const {
  const auto sonAn = std::chrono::steady_clock::now() + sinir_;
  std::string simdiki = adres;
  for (int yonlendirme = 0;;) {
    std::string konum;
    bool yonlendirildi = false;
    detay::TekAlici tek{
        [&](int durum, const std::string& k) {
          if (yonlendirmeMi(durum) && !k.empty()) {
            yonlendirildi = true;
            konum = k;
            return false;  // a redirect's body is of no use
          }
          return alici.baslik ? alici.baslik(durum) : true;
        },
        [&](const char* veri, std::size_t n) { return alici.govde ? alici.govde(veri, n) : true; }};
    const std::string vekil =
        ortam_ ? vekilSec(simdiki, ortam_) : vekilSec(simdiki, platform::ortam);
    Sonuc s = detay::tekIstek(simdiki, vekil, sonAn, tek);
    if (!yonlendirildi) return s;
    if (++yonlendirme >= yonlendirmeSiniri) {
      return {
          false, 0,
          "GET " + adres + ": " + std::to_string(yonlendirmeSiniri) + ". yonlendirmede durduruldu"};
    }
    simdiki = adresCoz(simdiki, konum);
    // Only https onward: a redirect to plain http would hand the download to
    // anyone on the path, and a redirect to any other scheme is no download.
    if (sema(simdiki) != "https") {
      return {false, 0,
              "GET " + adres + ": https olmayan adrese yonlendirme reddedildi: " + simdiki};
    }
  }
}

}  // namespace guncelle_istemci
