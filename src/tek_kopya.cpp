#include "tek_kopya.h"

#include <functional>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;

namespace {

/// Does the body so far hold a complete first JSON value? Decides the probe
/// as soon as it can: nothing after that value is looked at.
enum class Karar { bekle, evet, baskaOturum, hayir };

Karar probeKarari(const std::string& govde, bool bitti, bool yasak) {
  struct Sax : nlohmann::json_sax<nlohmann::json> {
    // Two questions matter: is the top-level value an object whose member
    // "durum" is the string "ok", or one whose "hata" is the refusal of
    // another session's caller? Later duplicates win, as in the decoders
    // the agent's peers use.
    int derinlik = 0;
    bool nesne = false, anahtarDurum = false, anahtarHata = false;
    std::optional<bool> durumOk, hataBaskaOturum;
    std::size_t boyut = 0;
    bool kesik = false;
    bool null() override { return deger(false, false); }
    bool boolean(bool) override { return deger(false, false); }
    bool number_integer(number_integer_t) override { return deger(false, false); }
    bool number_unsigned(number_unsigned_t) override { return deger(false, false); }
    bool number_float(number_float_t, const string_t&) override { return deger(false, false); }
    bool string(string_t& s) override { return deger(s == "ok", s == baskaOturumMetni); }
    bool binary(binary_t&) override { return deger(false, false); }
    bool start_object(std::size_t) override {
      if (derinlik == 0) nesne = true;
      ozelDeger();
      ++derinlik;
      return true;
    }
    bool key(string_t& k) override {
      if (derinlik == 1) {
        anahtarDurum = (k == "durum");
        anahtarHata = (k == "hata");
      }
      return true;
    }
    bool end_object() override {
      --derinlik;
      return true;
    }
    bool start_array(std::size_t) override {
      ozelDeger();
      ++derinlik;
      return true;
    }
    bool end_array() override {
      --derinlik;
      return true;
    }
    bool parse_error(std::size_t konum, const std::string&,
                     const nlohmann::detail::exception&) override {
      kesik = konum > boyut;  // the error is the end of what has arrived
      return false;
    }
    /// An object or array under "durum" or "hata": neither counts.
    void ozelDeger() { deger(false, false); }
    bool deger(bool ok, bool baska) {
      if (derinlik == 1 && anahtarDurum) durumOk = ok;
      if (derinlik == 1 && anahtarHata) hataBaskaOturum = baska;
      anahtarDurum = anahtarHata = false;
      return true;
    }
  } sax;
  sax.boyut = govde.size();
  bool tamam = nlohmann::json::sax_parse(govde, &sax, nlohmann::json::input_format_t::json,
                                         /*strict=*/false);
  if (tamam) {
    if (!sax.nesne) return Karar::hayir;
    if (sax.durumOk.value_or(false)) return Karar::evet;
    return yasak && sax.hataBaskaOturum.value_or(false) ? Karar::baskaOturum : Karar::hayir;
  }
  // A value cut off by the end of what has arrived so far: wait for more,
  // unless the body has ended.
  return sax.kesik && !bitti ? Karar::bekle : Karar::hayir;
}

}  // namespace

DigerKopya digerKopyaCalisiyor(unsigned short port, std::chrono::milliseconds sinir) {
  net::io_context ioc;
  beast::tcp_stream akis(ioc);
  // One deadline for the whole exchange: connect, request, reply header, body.
  akis.expires_after(sinir);
  beast::flat_buffer tampon;
  bhttp::response_parser<bhttp::string_body> ayristirici;
  ayristirici.body_limit(boost::none);
  bhttp::request<bhttp::empty_body> istek{bhttp::verb::get, "/saglik", 11};
  istek.set(bhttp::field::host, "127.0.0.1:" + std::to_string(port));
  Karar karar = Karar::hayir;

  std::function<void(beast::error_code)> govdeOku = [&](beast::error_code ec) {
    bool bitti = ec || ayristirici.is_done();
    karar = probeKarari(ayristirici.get().body(), bitti,
                        ayristirici.get().result() == bhttp::status::forbidden);
    if (karar != Karar::bekle) {
      akis.close();
      return;
    }
    bhttp::async_read_some(akis, tampon, ayristirici,
                           [&](beast::error_code e, std::size_t) { govdeOku(e); });
  };
  akis.async_connect(tcp::endpoint(net::ip::make_address_v4("127.0.0.1"), port),
                     [&](beast::error_code ec) {
                       if (ec) return;
                       bhttp::async_write(akis, istek, [&](beast::error_code ec, std::size_t) {
                         if (ec) return;
                         bhttp::async_read_header(
                             akis, tampon, ayristirici, [&](beast::error_code ec, std::size_t) {
                               if (ec) return;  // no reply: refused, reset or out of time
                               govdeOku({});
                             });
                       });
                     });
  ioc.run();
  switch (karar) {
    case Karar::evet:
      return DigerKopya::calisiyor;
    case Karar::baskaOturum:
      return DigerKopya::baskaOturumda;
    default:
      return DigerKopya::yok;
  }
}
