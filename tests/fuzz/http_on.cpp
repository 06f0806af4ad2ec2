// The HTTP front as a whole: the bytes of one connection in, the reply bytes
// out, through the server's parser, the agent's router and its handlers over
// the fake spooler.
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include "ajan.h"
#include "guncelle.h"
#include "log.h"
#include "http_sunucu.h"
#include "ortak.h"
#include "spooler_sahte.h"
#include "tek_baglanti.h"

namespace {

namespace bhttp = boost::beast::http;
using fuzz::dogrula;

struct Ortam {
  SahteSpooler sahte;
  YazdirmaKaydi kayit;
  http::Yonlendirici yonlendirici;
  Ortam() {
    sahte.yazicilariAyarla({"Ofis Lazer", "ZDesigner GK420t"});
    sahte.varsayilaniAyarla("Ofis Lazer");
    logAc("/dev/null");  // every run logs its requests: the lines are dropped
    yonlendirici = yonlendiriciKur(sahte.tablo(), kayit);
  }
};

Ortam& ortam() {
  static Ortam* o = new Ortam;  // never destroyed: the fake must outlive every run
  return *o;
}

boost::beast::flat_buffer tampona(std::string_view s) {
  boost::beast::flat_buffer t;
  if (s.empty()) return t;
  auto yer = t.prepare(s.size());
  std::memcpy(yer.data(), s.data(), s.size());
  t.commit(s.size());
  return t;
}

/// The methods of the requests as the server's parser reads them, with the
/// server's limits, up to the first whose header does not parse.
std::vector<bhttp::verb> yontemler(std::string_view girdi) {
  std::vector<bhttp::verb> v;
  auto t = tampona(girdi);
  while (t.size() > 0) {
    bhttp::request_parser<bhttp::dynamic_body> p;  // reserves nothing for a stated length
    p.header_limit(64 * 1024);
    p.body_limit(boost::none);
    boost::system::error_code ec;
    // Everything is in the buffer: a parser that needs more has a cut
    // request. The server answers a request once its header is in, so a
    // request counts even when its body then fails.
    while (!p.is_done() && !ec && t.size() > 0) t.consume(p.put(t.data(), ec));
    if (p.is_header_done()) v.push_back(p.get().method());
    if (ec || !p.is_done()) return v;
  }
  return v;
}

using YanitAyristirici = bhttp::response_parser<bhttp::string_body>;

/// Reads one reply from the front of `kalan` into a new parser and moves past
/// it; a reply that does not parse leaves the parser not done.
void yanitOku(std::string_view& kalan, bool head, std::optional<YanitAyristirici>& ayristirici) {
  auto& p = ayristirici.emplace();
  p.skip(head);
  p.body_limit(boost::none);
  boost::system::error_code ec;
  std::string_view k = kalan;
  while (!p.is_done() && !ec && !k.empty())
    k.remove_prefix(p.put(boost::asio::buffer(k.data(), k.size()), ec));
  if (!p.is_done() && (!ec || ec == bhttp::error::need_more)) {
    ec = {};
    p.put_eof(ec);  // a body that runs to the end of the connection
  }
  if (p.is_done()) kalan = k;
}

struct Yanit {
  unsigned durum;
  std::string turu;
  std::string govde;
  bool head;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* veri, std::size_t boy) {
  Ortam& o = ortam();
  const std::string_view girdi(reinterpret_cast<const char*>(veri), boy);
  const std::string cikti = http::tekBaglantiyiIsle(o.yonlendirici, girdi);

  // The reply bytes are whole replies, one after another, answering the
  // requests in order (HEAD ones without a body).
  const std::vector<bhttp::verb> istekler = yontemler(girdi);
  std::vector<Yanit> yanitlar;
  std::string_view kalan = cikti;
  std::size_t sira = 0;
  while (!kalan.empty()) {
    const bool head = sira < istekler.size() && istekler[sira] == bhttp::verb::head;
    const std::string_view bas = kalan;
    std::optional<YanitAyristirici> p;
    yanitOku(kalan, head, p);
    // A request the server could not parse is answered with a body and the
    // connection's end, whatever its method: after a HEAD reply comes the
    // next reply or nothing.
    if (head && p->is_done() && !kalan.empty() && !kalan.starts_with("HTTP/")) {
      kalan = bas;
      yanitOku(kalan, false, p);
    }
    dogrula(p->is_done(), "the server's bytes are whole HTTP replies", kalan);
    const auto& y = p->get();
    if (y.result_int() >= 200) {
      ++sira;
      yanitlar.push_back(
          {y.result_int(), std::string(y[bhttp::field::content_type]), y.body(), head});
    }
  }
  dogrula(yanitlar.size() <= istekler.size() + 1, "no more replies than requests");

  // JSON replies are one object on one line; every print the spooler got
  // has its success reply, in order.
  const auto isler = o.sahte.isler();
  std::size_t is = 0;
  bool headVar = false;
  for (const Yanit& y : yanitlar) {
    headVar = headVar || y.head;
    if (y.turu.rfind("application/json", 0) != 0 || y.head || y.govde.empty()) continue;
    dogrula(y.govde.back() == '\n' && y.govde.find('\n') == y.govde.size() - 1,
            "a JSON reply is one line with a line feed", y.govde);
    dogrula(fuzz::gecerliUtf8(y.govde), "a JSON reply is valid UTF-8", y.govde);
    const auto j = nlohmann::json::parse(y.govde, nullptr, false);
    dogrula(j.is_object(), "a JSON reply is an object", y.govde);
    if (y.durum == 200 && j.contains("ok")) {
      dogrula(is < isler.size(), "a success reply has its print job", y.govde);
      dogrula(j["bayt"] == isler[is].bayt.size() && j["yazici"] == isler[is].yazici,
              "a success reply tells its job's bytes and printer", y.govde);
      ++is;
    }
  }
  if (!headVar) dogrula(is == isler.size(), "every print job has its success reply");
  for (const auto& i : isler)
    dogrula(i.bitti && i.tur == "RAW", "every job is a finished RAW document");
  dogrula(o.sahte.acikTutamaclar() == 0, "every printer handle is closed");
  o.sahte.kayitlariSil();
  return 0;
}
