// One exchange of the update client with WinHTTP. What Wine's WinHTTP lacks
// is done here by hand, the same way on Windows: gzip is offered in our own
// header and inflated with zlib, and redirects are never followed by WinHTTP.
// The one time limit covers the whole exchange: WinHTTP works in its
// asynchronous mode, each step is awaited only until the limit, and a step
// still pending then is abandoned by closing the request handle. Per-call
// timeouts from what is left of the limit stay as well, so that work WinHTTP
// goes on with behind a closed handle ends soon after (under Wine, closing a
// handle does not cancel a call in progress).
#include <windows.h>
#include <winhttp.h>
#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <optional>
#include <vector>

#include "guncelle_istemci.h"
#include "metin.h"
#include "metin_win32.h"

namespace guncelle_istemci::detay {

namespace {

using metin::dar;
using metin::genis;

/// The text of a WinHTTP or system error code. Wine has none for most
/// WinHTTP codes, so the number is always given.
std::string hataMetni(DWORD kod) {
  if (kod == ERROR_WINHTTP_TIMEOUT) return "zaman siniri doldu (12002)";
  wchar_t* tampon = nullptr;
  DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                 FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                             ::GetModuleHandleW(L"winhttp.dll"), kod, 0,
                             reinterpret_cast<wchar_t*>(&tampon), 0, nullptr);
  std::wstring w = n && tampon ? std::wstring(tampon, n) : std::wstring();
  if (tampon) ::LocalFree(tampon);
  while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L' ')) w.pop_back();
  const std::string numara = "(" + std::to_string(kod) + ")";
  return w.empty() ? "WinHTTP hatasi " + numara : dar(w) + " " + numara;
}

struct Tutucu {
  HINTERNET h = nullptr;
  explicit Tutucu(HINTERNET t) : h(t) {}
  ~Tutucu() {
    if (h) ::WinHttpCloseHandle(h);
  }
  Tutucu(const Tutucu&) = delete;
  Tutucu& operator=(const Tutucu&) = delete;
};

/// What one request shares with WinHTTP's status callback. The request
/// handle holds a reference of its own until its last callback
/// (HANDLE_CLOSING): a step that completes after the caller gave up still
/// writes into live memory, the read buffer included.
struct Adim {
  HANDLE olay = ::CreateEventW(nullptr, FALSE, FALSE, nullptr);  // set when a step ends
  DWORD bitti = 0;                                               // the status that ended the step
  DWORD hata = 0;  // its error code, after REQUEST_ERROR
  DWORD sayi = 0;  // bytes available or read
  std::vector<char> tampon = std::vector<char>(64 * 1024);
  Adim() = default;
  Adim(const Adim&) = delete;
  Adim& operator=(const Adim&) = delete;
  ~Adim() {
    if (olay) ::CloseHandle(olay);
  }
};
using AdimPtr = std::shared_ptr<Adim>;

/// The status callback of every handle of a request. The session and the
/// connection carry no context and are ignored.
void CALLBACK geriCagri(HINTERNET, DWORD_PTR baglam, DWORD durum, LPVOID bilgi, DWORD boy) {
  if (baglam == 0) return;
  auto* kutu = reinterpret_cast<AdimPtr*>(baglam);
  if (durum == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    delete kutu;
    return;
  }
  Adim& a = **kutu;
  switch (durum) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      a.sayi = bilgi ? *static_cast<const DWORD*>(bilgi) : 0;
      break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
      a.sayi = boy;
      break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      a.hata = bilgi ? static_cast<const WINHTTP_ASYNC_RESULT*>(bilgi)->dwError
                     : ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    default:
      return;
  }
  a.bitti = durum;
  ::SetEvent(a.olay);
}

/// What is left of the limit, in whole milliseconds (at least 1 while any is left).
DWORD kalanMs(std::chrono::steady_clock::time_point sonAn) {
  const auto k =
      std::chrono::ceil<std::chrono::milliseconds>(sonAn - std::chrono::steady_clock::now());
  if (k.count() <= 0) return 0;
  return static_cast<DWORD>(std::min<long long>(k.count(), INT_MAX));
}

/// Every timeout of the request handle from what is left of the limit. The
/// wait for the reply header has a timeout of its own, not among those that
/// WinHttpSetTimeouts sets.
bool sureKoy(HINTERNET istek, std::chrono::steady_clock::time_point sonAn) {
  DWORD k = kalanMs(sonAn);
  if (k == 0) return false;
  const int ms = static_cast<int>(k);
  return ::WinHttpSetTimeouts(istek, ms, ms, ms, ms) &&
         ::WinHttpSetOption(istek, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &k, sizeof k);
}

std::string baslikOku(HINTERNET istek, DWORD bilgi) {
  DWORD boy = 0;
  ::WinHttpQueryHeaders(istek, bilgi, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &boy,
                        WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || boy == 0) return {};
  std::wstring w(boy / sizeof(wchar_t) + 1, L'\0');
  boy = static_cast<DWORD>(w.size() * sizeof(wchar_t));
  if (!::WinHttpQueryHeaders(istek, bilgi, WINHTTP_HEADER_NAME_BY_INDEX, w.data(), &boy,
                             WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  w.resize(boy / sizeof(wchar_t));
  return dar(w);
}

/// WinHTTP takes a proxy as "host:port" only.
std::wstring vekilAdi(std::string v) {
  const auto sema = v.find("://");
  if (sema != std::string::npos) v.erase(0, sema + 3);
  const auto yol = v.find('/');
  if (yol != std::string::npos) v.erase(yol);
  const auto kullanici = v.rfind('@');
  if (kullanici != std::string::npos) v.erase(0, kullanici + 1);
  return genis(v);
}

/// Inflates a gzip body piece by piece.
class GzipCozucu {
 public:
  GzipCozucu() { acik_ = ::inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipCozucu() {
    if (acik_) ::inflateEnd(&z_);
  }
  GzipCozucu(const GzipCozucu&) = delete;
  GzipCozucu& operator=(const GzipCozucu&) = delete;

  enum class Durum { devam, durduruldu, bozuk };

  Durum besle(const char* veri, std::size_t n,
              const std::function<bool(const char*, std::size_t)>& cikti) {
    if (!acik_) return Durum::bozuk;
    if (bitti_) return Durum::devam;  // bytes after the gzip member are ignored
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(veri));
    z_.avail_in = static_cast<uInt>(n);
    do {
      z_.next_out = reinterpret_cast<Bytef*>(tampon_.data());
      z_.avail_out = static_cast<uInt>(tampon_.size());
      const int r = ::inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END)
        bitti_ = true;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        return Durum::bozuk;
      const std::size_t uretilen = tampon_.size() - z_.avail_out;
      if (uretilen > 0 && !cikti(tampon_.data(), uretilen)) return Durum::durduruldu;
      if (bitti_) break;
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return Durum::devam;
  }
  bool bitti() const { return bitti_; }

 private:
  z_stream z_{};
  bool acik_ = false;
  bool bitti_ = false;
  std::vector<char> tampon_ = std::vector<char>(64 * 1024);
};

}  // namespace

Sonuc tekIstek(const std::string& adres, const std::string& vekil,
               std::chrono::steady_clock::time_point sonAn, const TekAlici& alici) {
  const auto hata = [&](const char* islem, DWORD kod) {
    return "GET " + adres + ": " + islem + ": " + hataMetni(kod);
  };
  const std::string sureDoldu = "GET " + adres + ": zaman siniri doldu";

  const std::wstring wadres = genis(adres);
  URL_COMPONENTS u{};
  u.dwStructSize = sizeof u;
  u.dwSchemeLength = u.dwHostNameLength = u.dwUrlPathLength = u.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wadres.c_str(), 0, 0, &u))
    return {false, 0, hata("WinHttpCrackUrl", ::GetLastError())};
  const std::wstring host(u.lpszHostName, u.dwHostNameLength);
  std::wstring yol = std::wstring(u.lpszUrlPath, u.dwUrlPathLength) +
                     std::wstring(u.lpszExtraInfo, u.dwExtraInfoLength);
  if (yol.empty() || yol[0] != L'/') yol.insert(0, L"/");
  if (const auto parca = yol.find(L'#'); parca != std::wstring::npos) yol.erase(parca);

  const AdimPtr adim = std::make_shared<Adim>();
  if (!adim->olay) return {false, 0, hata("CreateEventW", ::GetLastError())};

  const std::wstring wvekil = vekilAdi(vekil);
  Tutucu oturum(
      ::WinHttpOpen(genis(kullaniciAjani()).c_str(),
                    vekil.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
                    vekil.empty() ? WINHTTP_NO_PROXY_NAME : wvekil.c_str(), WINHTTP_NO_PROXY_BYPASS,
                    WINHTTP_FLAG_ASYNC));
  if (!oturum.h) return {false, 0, hata("WinHttpOpen", ::GetLastError())};
  // Set before the other handles are made: they take the session's callback.
  if (::WinHttpSetStatusCallback(
          oturum.h, geriCagri,
          WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
          0) == WINHTTP_INVALID_STATUS_CALLBACK) {
    return {false, 0, hata("WinHttpSetStatusCallback", ::GetLastError())};
  }
  Tutucu baglanti(::WinHttpConnect(oturum.h, host.c_str(), u.nPort, 0));
  if (!baglanti.h) return {false, 0, hata("WinHttpConnect", ::GetLastError())};
  Tutucu istek(::WinHttpOpenRequest(baglanti.h, L"GET", yol.c_str(), nullptr, WINHTTP_NO_REFERER,
                                    WINHTTP_DEFAULT_ACCEPT_TYPES,
                                    u.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!istek.h) return {false, 0, hata("WinHttpOpenRequest", ::GetLastError())};
  // The request handle's own reference, let go in its HANDLE_CLOSING callback.
  auto* kutu = new AdimPtr(adim);
  DWORD_PTR baglam = reinterpret_cast<DWORD_PTR>(kutu);
  if (!::WinHttpSetOption(istek.h, WINHTTP_OPTION_CONTEXT_VALUE, &baglam, sizeof baglam)) {
    const DWORD kod = ::GetLastError();
    delete kutu;
    return {false, 0, hata("WinHttpSetOption", kod)};
  }
  DWORD politika = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  ::WinHttpSetOption(istek.h, WINHTTP_OPTION_REDIRECT_POLICY, &politika, sizeof politika);
  // WinHTTP's attempts, one per address of the host, stay as they are: the
  // waits below keep the limit over all of them, and a host whose first
  // address refuses (an IPv6 address the server does not listen on) is
  // still reached at its next one.

  // Waits for the step that `basladi` began until the limit; the error text,
  // or nothing when the step ended with `beklenen`. A step still pending at
  // the limit is left to the closing of the handles on the way out.
  const auto adimBekle = [&](BOOL basladi, const char* islem,
                             DWORD beklenen) -> std::optional<std::string> {
    if (!basladi) return hata(islem, ::GetLastError());
    if (::WaitForSingleObject(adim->olay, kalanMs(sonAn)) != WAIT_OBJECT_0) return sureDoldu;
    if (adim->bitti == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return hata(islem, adim->hata);
    if (adim->bitti != beklenen) return hata(islem, ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return std::nullopt;
  };

  if (!sureKoy(istek.h, sonAn)) return {false, 0, sureDoldu};
  if (auto h =
          adimBekle(::WinHttpSendRequest(istek.h, L"Accept-Encoding: gzip", static_cast<DWORD>(-1),
                                         WINHTTP_NO_REQUEST_DATA, 0, 0, baglam),
                    "WinHttpSendRequest", WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) {
    return {false, 0, *h};
  }
  if (!sureKoy(istek.h, sonAn)) return {false, 0, sureDoldu};
  if (auto h = adimBekle(::WinHttpReceiveResponse(istek.h, nullptr), "WinHttpReceiveResponse",
                         WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) {
    return {false, 0, *h};
  }
  if (kalanMs(sonAn) == 0) return {false, 0, sureDoldu};

  DWORD durum = 0, boy = sizeof durum;
  if (!::WinHttpQueryHeaders(istek.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &durum, &boy, WINHTTP_NO_HEADER_INDEX)) {
    return {false, 0, hata("WinHttpQueryHeaders", ::GetLastError())};
  }
  const int kod = static_cast<int>(durum);
  if (!alici.baslik(kod, baslikOku(istek.h, WINHTTP_QUERY_LOCATION))) return {true, kod, ""};

  const std::string kodlama = ascii::kucuk(baslikOku(istek.h, WINHTTP_QUERY_CONTENT_ENCODING));
  std::optional<GzipCozucu> gzip;
  if (kodlama == "gzip" || kodlama == "x-gzip") gzip.emplace();
  std::optional<unsigned long long> beklenen;
  if (const std::string uzunluk = baslikOku(istek.h, WINHTTP_QUERY_CONTENT_LENGTH);
      !uzunluk.empty())
    beklenen = std::strtoull(uzunluk.c_str(), nullptr, 10);

  std::vector<char>& tampon = adim->tampon;
  unsigned long long alinan = 0;
  for (;;) {
    DWORD k = kalanMs(sonAn);
    if (k == 0) return {true, kod, sureDoldu};
    ::WinHttpSetOption(istek.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &k, sizeof k);
    // Ask what has arrived first: Wine's WinHttpReadData waits to fill the
    // whole buffer, and bytes already received must not be lost to the limit.
    if (auto h = adimBekle(::WinHttpQueryDataAvailable(istek.h, nullptr),
                           "WinHttpQueryDataAvailable", WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE)) {
      return {true, kod, *h};
    }
    const DWORD hazir = adim->sayi;
    if (hazir == 0) break;
    if (auto h = adimBekle(
            ::WinHttpReadData(istek.h, tampon.data(),
                              std::min<DWORD>(hazir, static_cast<DWORD>(tampon.size())), nullptr),
            "WinHttpReadData", WINHTTP_CALLBACK_STATUS_READ_COMPLETE)) {
      return {true, kod, *h};
    }
    const DWORD okunan = adim->sayi;
    if (okunan == 0) break;
    alinan += okunan;
    if (gzip) {
      switch (gzip->besle(tampon.data(), okunan, alici.govde)) {
        case GzipCozucu::Durum::durduruldu:
          return {true, kod, ""};
        case GzipCozucu::Durum::bozuk:
          return {true, kod, "GET " + adres + ": bozuk gzip govdesi"};
        case GzipCozucu::Durum::devam:
          break;
      }
    } else if (!alici.govde(tampon.data(), okunan)) {
      return {true, kod, ""};
    }
  }
  // WinHTTP may end a body quietly when the server closes early.
  if (beklenen && alinan < *beklenen) return {true, kod, "GET " + adres + ": govde eksik geldi"};
  if (gzip && !gzip->bitti()) return {true, kod, "GET " + adres + ": gzip govdesi eksik"};
  return {true, kod, ""};
}

}  // namespace guncelle_istemci::detay
