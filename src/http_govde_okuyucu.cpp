#include "http_govde_okuyucu.h"

#include <algorithm>

#include <boost/beast/http/error.hpp>

namespace http {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;
using boost::system::error_code;

namespace {

/// One body read asks the socket for at most this much.
constexpr std::size_t govdeParcasi = 64 * 1024;

}  // namespace

GovdeOkuyucu::GovdeOkuyucu(IstekAyristirici& ayristirici, std::string& govde, std::size_t tutulacak,
                           std::size_t atilacak, std::size_t cerceveSiniri)
    : ayristirici_(&ayristirici), govde_(&govde), cerceveSiniri_(cerceveSiniri) {
  govde.clear();
  const auto duyurulan = ayristirici.content_length_remaining();
  if (tutulacak > 0) {
    // Reserved up to what is announced: a client that announces much and
    // sends little makes the agent hold only what it sent.
    govde.reserve(
        duyurulan ? static_cast<std::size_t>(std::min<std::uint64_t>(tutulacak, *duyurulan)) : 0);
  }
  yerindeOlabilir_ = tutulacak > 0 && duyurulan.has_value();
  ayristirici.govde() = GovdeYeri{&govde, 0, tutulacak, atilacak, 0};
}

GovdeOkuyucu::Adim GovdeOkuyucu::ilerle(boost::beast::flat_buffer& tampon) {
  for (;;) {
    const auto& p = *ayristirici_;
    const auto& g = p.govde();
    if (p.is_done() || (g.yer == 0 && g.atilacak == 0)) {
      govde_->resize(g.dolu);  // the room of a read past the body's end
      return p.is_done() ? Adim::tamam : Adim::kesik;
    }
    if (tampon.size() == 0 || dahaGerek_) return Adim::okunacak;
    if (!tampondanAl(tampon)) return Adim::kotu;
  }
}

/// The parser takes what the buffer holds; false for a framing error.
bool GovdeOkuyucu::tampondanAl(boost::beast::flat_buffer& tampon) {
  auto& p = *ayristirici_;
  error_code ec;
  const std::size_t n = p.put(tampon.data(), ec);
  tampon.consume(n);
  tuketilen_ += n;
  if (ec == bhttp::error::need_more || (!ec && n == 0)) {
    dahaGerek_ = true;
    ec = {};
  }
  if (ec == bhttp::error::need_buffer) ec = {};
  // Framing: what the parser took that was not body, and what waits in
  // the buffer for a size line or trailer to end.
  const std::uint64_t cerceve = tuketilen_ - p.govde().alinan + (dahaGerek_ ? tampon.size() : 0);
  return !ec && cerceve <= cerceveSiniri_;
}

asio::mutable_buffer GovdeOkuyucu::okumaYeri(boost::beast::flat_buffer& tampon) {
  const auto& g = ayristirici_->govde();
  // Bytes still waiting in the buffer are the parser's before any read.
  yerinde_ = yerindeOlabilir_ && g.yer > 0 && tampon.size() == 0;
  if (!yerinde_) return tampon.prepare(govdeParcasi);
  const std::size_t n =
      std::min<std::uint64_t>({*ayristirici_->content_length_remaining(), g.yer, govdeParcasi});
  if (govde_->size() < g.dolu + n) govde_->resize(g.dolu + n);
  return asio::buffer(govde_->data() + g.dolu, n);
}

bool GovdeOkuyucu::okundu(boost::beast::flat_buffer& tampon, std::size_t n) {
  if (!yerinde_) {
    tampon.commit(n);
    dahaGerek_ = false;
    return true;
  }
  if (n == 0) return true;
  auto& p = *ayristirici_;
  error_code ec;
  const std::size_t alinan = p.put(asio::buffer(govde_->data() + p.govde().dolu, n), ec);
  tuketilen_ += alinan;
  return !((ec && ec != bhttp::error::need_buffer) || alinan != n);
}

}  // namespace http
