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
  if (kod == ERROR_SUCCESS) return std::string(metin::nedenYok) + " (0)";
  const std::string m = metin::formatMesaji(kod, ::GetModuleHandleW(L"winhttp.dll"));
  const std::string numara = "(" + std::to_string(kod) + ")";
  return m.empty() ? "WinHTTP hatasi " + numara : m + " " + numara;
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

/// How a piece of the body went on to the caller: it wants more, it
/// stopped the reading, or the piece could not be decoded.
enum class Iletim { devam, durduruldu, bozuk };

/// Inflates a gzip body piece by piece.
class GzipCozucu {
 public:
  GzipCozucu() { acik_ = ::inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK; }
  ~GzipCozucu() {
    if (acik_) ::inflateEnd(&z_);
  }
  GzipCozucu(const GzipCozucu&) = delete;
  GzipCozucu& operator=(const GzipCozucu&) = delete;

  Iletim besle(const char* veri, std::size_t n,
               const std::function<bool(const char*, std::size_t)>& cikti) {
    if (!acik_) return Iletim::bozuk;
    if (bitti_) return Iletim::devam;  // bytes after the gzip member are ignored
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(veri));
    z_.avail_in = static_cast<uInt>(n);
    do {
      z_.next_out = reinterpret_cast<Bytef*>(tampon_.data());
      z_.avail_out = static_cast<uInt>(tampon_.size());
      const int r = ::inflate(&z_, Z_NO_FLUSH);
      if (r == Z_STREAM_END)
        bitti_ = true;
      else if (r != Z_OK && r != Z_BUF_ERROR)
        return Iletim::bozuk;
      const std::size_t uretilen = tampon_.size() - z_.avail_out;
      if (uretilen > 0 && !cikti(tampon_.data(), uretilen)) return Iletim::durduruldu;
      if (bitti_) break;
    } while (z_.avail_in > 0 || z_.avail_out == 0);
    return Iletim::devam;
  }
  bool bitti() const { return bitti_; }

 private:
  z_stream z_{};
  bool acik_ = false;
  bool bitti_ = false;
  std::vector<char> tampon_ = std::vector<char>(64 * 1024);
};

/// An address as WinHTTP takes it apart.
struct Hedef {
  std::wstring host;
  /// The path and query, without a fragment; "/" at least.
  std::wstring yol;
  INTERNET_PORT port = 0;
  bool guvenli = false;
};

/// Takes `adres` apart; false with the reason in GetLastError.
bool hedefCoz(const std::string& adres, Hedef* h) {
  const std::wstring wadres = genis(adres);
  URL_COMPONENTS u{};
  u.dwStructSize = sizeof u;
  u.dwSchemeLength = u.dwHostNameLength = u.dwUrlPathLength = u.dwExtraInfoLength =
      static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wadres.c_str(), 0, 0, &u)) return false;
  h->host.assign(u.lpszHostName, u.dwHostNameLength);
  h->yol = std::wstring(u.lpszUrlPath, u.dwUrlPathLength) +
           std::wstring(u.lpszExtraInfo, u.dwExtraInfoLength);
  if (h->yol.empty() || h->yol[0] != L'/') h->yol.insert(0, L"/");
  if (const auto parca = h->yol.find(L'#'); parca != std::wstring::npos) h->yol.erase(parca);
  h->port = u.nPort;
  h->guvenli = u.nScheme == INTERNET_SCHEME_HTTPS;
  return true;
}

/// One GET with WinHTTP, in the order of its steps: `ac` (the three
/// handles), `gonder` (the request and the reply's header), `oku` (the
/// status, the headers and the body). A step that fails gives the error
/// text; the handles are closed on the way out, which abandons a step still
/// pending.
class WinIstek {
 public:
  WinIstek(const std::string& adres, std::chrono::steady_clock::time_point sonAn)
      : adres_(adres), sonAn_(sonAn), sureDoldu_("GET " + adres + ": zaman siniri doldu") {}

  std::optional<std::string> ac(const std::string& vekil) {
    Hedef h;
    if (!hedefCoz(adres_, &h)) return hata("WinHttpCrackUrl", ::GetLastError());
    if (!adim_->olay) return hata("CreateEventW", ::GetLastError());
    const std::wstring wvekil = vekilAdi(vekil);
    oturum_.h = ::WinHttpOpen(
        genis(kullaniciAjani()).c_str(),
        vekil.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
        vekil.empty() ? WINHTTP_NO_PROXY_NAME : wvekil.c_str(), WINHTTP_NO_PROXY_BYPASS,
        WINHTTP_FLAG_ASYNC);
    if (!oturum_.h) return hata("WinHttpOpen", ::GetLastError());
    // Set before the other handles are made: they take the session's callback.
    if (::WinHttpSetStatusCallback(
            oturum_.h, geriCagri,
            WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
            0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      return hata("WinHttpSetStatusCallback", ::GetLastError());
    }
    baglanti_.h = ::WinHttpConnect(oturum_.h, h.host.c_str(), h.port, 0);
    if (!baglanti_.h) return hata("WinHttpConnect", ::GetLastError());
    istek_.h =
        ::WinHttpOpenRequest(baglanti_.h, L"GET", h.yol.c_str(), nullptr, WINHTTP_NO_REFERER,
                             WINHTTP_DEFAULT_ACCEPT_TYPES, h.guvenli ? WINHTTP_FLAG_SECURE : 0);
    if (!istek_.h) return hata("WinHttpOpenRequest", ::GetLastError());
    // The request handle's own reference, let go in its HANDLE_CLOSING callback.
    auto* kutu = new AdimPtr(adim_);
    baglam_ = reinterpret_cast<DWORD_PTR>(kutu);
    if (!::WinHttpSetOption(istek_.h, WINHTTP_OPTION_CONTEXT_VALUE, &baglam_, sizeof baglam_)) {
      const DWORD kod = ::GetLastError();
      delete kutu;
      return hata("WinHttpSetOption", kod);
    }
    DWORD politika = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    ::WinHttpSetOption(istek_.h, WINHTTP_OPTION_REDIRECT_POLICY, &politika, sizeof politika);
    // WinHTTP's attempts, one per address of the host, stay as they are: the
    // waits keep the limit over all of them, and a host whose first address
    // refuses (an IPv6 address the server does not listen on) is still
    // reached at its next one.
    return std::nullopt;
  }

  std::optional<std::string> gonder() {
    if (!sureKoy(istek_.h, sonAn_)) return sureDoldu_;
    if (auto h =
            bekle(::WinHttpSendRequest(istek_.h, L"Accept-Encoding: gzip", static_cast<DWORD>(-1),
                                       WINHTTP_NO_REQUEST_DATA, 0, 0, baglam_),
                  "WinHttpSendRequest", WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE)) {
      return h;
    }
    if (!sureKoy(istek_.h, sonAn_)) return sureDoldu_;
    if (auto h = bekle(::WinHttpReceiveResponse(istek_.h, nullptr), "WinHttpReceiveResponse",
                       WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE)) {
      return h;
    }
    if (kalanMs(sonAn_) == 0) return sureDoldu_;
    return std::nullopt;
  }

  Sonuc oku(const TekAlici& alici) {
    DWORD durum = 0, boy = sizeof durum;
    if (!::WinHttpQueryHeaders(istek_.h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &durum, &boy,
                               WINHTTP_NO_HEADER_INDEX)) {
      return {false, 0, hata("WinHttpQueryHeaders", ::GetLastError())};
    }
    const int kod = static_cast<int>(durum);
    if (!alici.baslik(kod, baslikOku(istek_.h, WINHTTP_QUERY_LOCATION))) return {true, kod, ""};
    return {true, kod, govdeOku(alici.govde)};
  }

 private:
  /// The body to its end, or until the caller stops it; the error text, or
  /// nothing when it ended or was stopped.
  std::string govdeOku(const std::function<bool(const char*, std::size_t)>& govde) {
    const std::string kodlama = ascii::kucuk(baslikOku(istek_.h, WINHTTP_QUERY_CONTENT_ENCODING));
    std::optional<GzipCozucu> gzip;
    if (kodlama == "gzip" || kodlama == "x-gzip") gzip.emplace();
    std::optional<unsigned long long> beklenen;
    if (const std::string uzunluk = baslikOku(istek_.h, WINHTTP_QUERY_CONTENT_LENGTH);
        !uzunluk.empty())
      beklenen = std::strtoull(uzunluk.c_str(), nullptr, 10);
    // Where the body's bytes go: through the decoder when the reply is gzip.
    const auto ilet = [&](const char* veri, std::size_t n) {
      if (gzip) return gzip->besle(veri, n, govde);
      return govde(veri, n) ? Iletim::devam : Iletim::durduruldu;
    };

    unsigned long long alinan = 0;
    for (;;) {
      std::optional<DWORD> okunan;
      if (auto h = parcaOku(&okunan)) return *h;
      if (!okunan) break;
      alinan += *okunan;
      switch (ilet(adim_->tampon.data(), *okunan)) {
        case Iletim::durduruldu:
          return "";
        case Iletim::bozuk:
          return "GET " + adres_ + ": bozuk gzip govdesi";
        case Iletim::devam:
          break;
      }
    }
    // WinHTTP may end a body quietly when the server closes early.
    if (beklenen && alinan < *beklenen) return "GET " + adres_ + ": govde eksik geldi";
    if (gzip && !gzip->bitti()) return "GET " + adres_ + ": gzip govdesi eksik";
    return "";
  }

  /// The next piece of the body into the step's buffer: `okunan` gets its
  /// size, and stays empty at the body's end. The error text on failure.
  std::optional<std::string> parcaOku(std::optional<DWORD>* okunan) {
    DWORD k = kalanMs(sonAn_);
    if (k == 0) return sureDoldu_;
    ::WinHttpSetOption(istek_.h, WINHTTP_OPTION_RECEIVE_TIMEOUT, &k, sizeof k);
    // Ask what has arrived first: Wine's WinHttpReadData waits to fill the
    // whole buffer, and bytes already received must not be lost to the limit.
    if (auto h = bekle(::WinHttpQueryDataAvailable(istek_.h, nullptr), "WinHttpQueryDataAvailable",
                       WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE)) {
      return h;
    }
    const DWORD hazir = adim_->sayi;
    if (hazir == 0) return std::nullopt;
    std::vector<char>& tampon = adim_->tampon;
    if (auto h = bekle(
            ::WinHttpReadData(istek_.h, tampon.data(),
                              std::min<DWORD>(hazir, static_cast<DWORD>(tampon.size())), nullptr),
            "WinHttpReadData", WINHTTP_CALLBACK_STATUS_READ_COMPLETE)) {
      return h;
    }
    if (adim_->sayi > 0) *okunan = adim_->sayi;
    return std::nullopt;
  }

  /// Waits for the step that `basladi` began until the limit; the error
  /// text, or nothing when the step ended with `beklenen`. A step still
  /// pending at the limit is left to the closing of the handles.
  std::optional<std::string> bekle(BOOL basladi, const char* islem, DWORD beklenen) {
    if (!basladi) return hata(islem, ::GetLastError());
    if (::WaitForSingleObject(adim_->olay, kalanMs(sonAn_)) != WAIT_OBJECT_0) return sureDoldu_;
    if (adim_->bitti == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return hata(islem, adim_->hata);
    if (adim_->bitti != beklenen) return hata(islem, ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return std::nullopt;
  }

  std::string hata(const char* islem, DWORD kod) const {
    return "GET " + adres_ + ": " + islem + ": " + hataMetni(kod);
  }

  const std::string& adres_;
  const std::chrono::steady_clock::time_point sonAn_;
  const std::string sureDoldu_;
  // Declared before the handles, so that it outlives them.
  const AdimPtr adim_ = std::make_shared<Adim>();
  DWORD_PTR baglam_ = 0;
  // Closed in the reverse order: the request, the connection, the session.
  Tutucu oturum_{nullptr};
  Tutucu baglanti_{nullptr};
  Tutucu istek_{nullptr};
};

}  // namespace

Sonuc tekIstek(const std::string& adres, const std::string& vekil,
               std::chrono::steady_clock::time_point sonAn, const TekAlici& alici) {
  WinIstek istek(adres, sonAn);
  if (auto h = istek.ac(vekil)) return {false, 0, *h};
  if (auto h = istek.gonder()) return {false, 0, *h};
  return istek.oku(alici);
}

}  // namespace guncelle_istemci::detay
