#include "http_ayristirici.h"

#include <cstring>

#include <boost/beast/http/error.hpp>

#include "http_yol.h"
#include "metin.h"

namespace http {

std::size_t GovdeYeri::al(std::string_view parca, boost::system::error_code& ec) {
  ec = {};
  const std::size_t n = parca.size();
  const std::size_t k = n < yer ? n : yer;
  if (k > 0) {
    std::string& s = *hedef;
    if (parca.data() != s.data() + dolu) {  // not read in place
      if (s.size() < dolu + k) s.resize(dolu + k);
      std::memcpy(s.data() + dolu, parca.data(), k);
    }
    dolu += k;
  }
  yer -= k;
  const std::size_t a = n - k < atilacak ? n - k : atilacak;
  atilacak -= a;
  alinan += k + a;
  if (k + a < n) ec = boost::beast::http::error::need_buffer;
  return k + a;
}

void IstekAyristirici::on_request_impl(verb yontem, string_view yontemMetni, string_view hedef,
                                       int surum, error_code& ec) {
  ec = {};
  surum_ = surum >= 11 ? 11 : 10;
  head_ = yontem == verb::head;
  yaz::farkliysa(istek_.yontem, yontemMetni);
  // The target is checked once the header is whole: a framing error found
  // after it answers first, as it always has.
  const auto parcalar = hedefiBol(hedef);
  hedefGecerli_ = parcalar && yuzdeCoz(parcalar->first, istek_.yol);
  if (hedefGecerli_) yaz::farkliysa(istek_.sorgu, parcalar->second);
}

void IstekAyristirici::on_field_impl(field ad, string_view adMetni, string_view deger,
                                     error_code& ec) {
  ec = {};
  aktarimVar_ = aktarimVar_ || ad == field::transfer_encoding;
  uzunlukVar_ = uzunlukVar_ || ad == field::content_length;
  beklemeVar_ = beklemeVar_ || ad == field::expect;
  baglantiVar_ = baglantiVar_ || ad == field::connection;
  auto& alanlar = istek_.basliklar;
  if (alanSayisi_ == alanlar.size()) {
    alanlar.emplace_back(adMetni, deger);
  } else {
    yaz::farkliysa(alanlar[alanSayisi_].first, adMetni);
    yaz::farkliysa(alanlar[alanSayisi_].second, deger);
  }
  ++alanSayisi_;
}

void IstekAyristirici::on_header_impl(error_code& ec) {
  ec = {};
  // The last request's further fields go; their texts with them, for a
  // request with many fields is no reason to keep them all for the next.
  istek_.basliklar.resize(alanSayisi_);
}

}  // namespace http
