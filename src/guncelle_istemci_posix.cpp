// One exchange of the update client with libcurl. libcurl follows no
// redirect here and reads no proxy variable of its own (it would take
// lower-case http_proxy only): both are decided in guncelle_istemci.cpp.
// libcurl is opened on the first exchange (see kutuphane_posix.h).
#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>

#include "guncelle_istemci.h"
#include "kutuphane_posix.h"
#include "metin.h"

static_assert(LIBCURL_VERSION_MAJOR == 7 || LIBCURL_VERSION_MAJOR == 8,
              "libcurl.so.4 has the ABI of 7.x and 8.x");

namespace guncelle_istemci::detay {

namespace {

/// The functions of libcurl the client uses. (curl.h makes curl_easy_setopt
/// a macro as well, so the members do not carry the functions' names.)
struct Curl {
  static constexpr const char* soname = "libcurl.so.4";
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_strerror) easy_strerror;

  void bul(kutuphane::Kutuphane& k) {
    k.bul("curl_global_init", global_init)
        .bul("curl_easy_init", easy_init)
        .bul("curl_easy_setopt", easy_setopt)
        .bul("curl_easy_perform", easy_perform)
        .bul("curl_easy_cleanup", easy_cleanup)
        .bul("curl_easy_strerror", easy_strerror);
  }
};

/// What the callbacks of one exchange share.
struct Durum {
  const TekAlici* alici = nullptr;
  int durum = 0;                // of the reply whose header is being read
  std::string konum;            // its Location
  bool basliklarGeldi = false;  // a final reply's header is complete
  bool durduruldu = false;      // the caller wanted no more
};

bool basliyor(const char* s, std::size_t n, const char* onek) {
  std::size_t i = 0;
  for (; onek[i]; ++i) {
    if (i >= n || ascii::kucuk(s[i]) != onek[i]) return false;
  }
  return true;
}

std::string kirpilmis(const char* s, std::size_t n) {
  std::size_t bas = 0;
  while (bas < n && (s[bas] == ' ' || s[bas] == '\t')) ++bas;
  while (n > bas && (s[n - 1] == '\r' || s[n - 1] == '\n' || s[n - 1] == ' ' || s[n - 1] == '\t'))
    --n;
  return std::string(s + bas, n - bas);
}

std::size_t baslikGeldi(char* satir, std::size_t boy, std::size_t adet, void* veri) {
  auto* d = static_cast<Durum*>(veri);
  const std::size_t n = boy * adet;
  if (basliyor(satir, n, "http/")) {  // a status line starts a reply
    const std::string s = kirpilmis(satir, n);
    const auto bosluk = s.find(' ');
    d->durum = bosluk == std::string::npos ? 0 : std::atoi(s.c_str() + bosluk + 1);
    d->konum.clear();
  } else if (basliyor(satir, n, "location:")) {
    d->konum = kirpilmis(satir + 9, n - 9);
  } else if (kirpilmis(satir, n).empty() && d->durum >= 200 && !d->basliklarGeldi) {
    d->basliklarGeldi = true;
    if (!d->alici->baslik(d->durum, d->konum)) {
      d->durduruldu = true;
      return 0;  // ends the transfer
    }
  }
  return n;
}

std::size_t govdeGeldi(char* veri, std::size_t boy, std::size_t adet, void* v) {
  auto* d = static_cast<Durum*>(v);
  const std::size_t n = boy * adet;
  if (!d->alici->govde(veri, n)) {
    d->durduruldu = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return n;
}

struct KolaySil {
  const Curl* curl;
  void operator()(CURL* c) const { curl->easy_cleanup(c); }
};

}  // namespace

Sonuc tekIstek(const std::string& adres, const std::string& vekil,
               std::chrono::steady_clock::time_point sonAn, const TekAlici& alici) {
  std::string neden;
  const Curl* curl = kutuphane::yukle<Curl>(&neden);
  if (!curl) return {false, 0, "GET " + adres + ": libcurl yuklenemedi: " + neden};
  static std::once_flag kuruldu;
  std::call_once(kuruldu, [curl] { curl->global_init(CURL_GLOBAL_DEFAULT); });

  const auto kalan = std::chrono::duration_cast<std::chrono::milliseconds>(
      sonAn - std::chrono::steady_clock::now());
  if (kalan.count() <= 0) return {false, 0, "GET " + adres + ": zaman siniri doldu"};

  std::unique_ptr<CURL, KolaySil> c(curl->easy_init(), KolaySil{curl});
  if (!c) return {false, 0, "GET " + adres + ": libcurl baslatilamadi"};
  Durum d;
  d.alici = &alici;
  char hataMetni[CURL_ERROR_SIZE] = "";
  CURL* h = c.get();
  curl->easy_setopt(h, CURLOPT_URL, adres.c_str());
  curl->easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl->easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // Should redirects ever be left to libcurl, they still go to https only.
  curl->easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  // An empty proxy text keeps libcurl from reading the environment itself.
  curl->easy_setopt(h, CURLOPT_PROXY, vekil.c_str());
  curl->easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl->easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "gzip");
  const std::string ajan = kullaniciAjani();
  curl->easy_setopt(h, CURLOPT_USERAGENT, ajan.c_str());
  curl->easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(kalan.count()));
  curl->easy_setopt(h, CURLOPT_NOSIGNAL, 1L);  // the limit must work off the main thread
  curl->easy_setopt(h, CURLOPT_ERRORBUFFER, hataMetni);
  curl->easy_setopt(h, CURLOPT_HEADERFUNCTION, baslikGeldi);
  curl->easy_setopt(h, CURLOPT_HEADERDATA, &d);
  curl->easy_setopt(h, CURLOPT_WRITEFUNCTION, govdeGeldi);
  curl->easy_setopt(h, CURLOPT_WRITEDATA, &d);
  const CURLcode kod = curl->easy_perform(h);

  if (kod == CURLE_OK || d.durduruldu) return {d.basliklarGeldi, d.durum, ""};
  neden = hataMetni[0] ? hataMetni : curl->easy_strerror(kod);
  const std::string hata = "GET " + adres + ": " + neden;
  if (d.basliklarGeldi) return {true, d.durum, hata};
  return {false, 0, hata};
}

}  // namespace guncelle_istemci::detay
