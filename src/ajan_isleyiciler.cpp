// The reply conventions every handler of the unit follows: the allowed
// origins, the common headers, the preflight, the error reply, the sender
// check, and how request texts stand in a log line.
#include "ajan_isleyiciler.h"

#include "ajan_ortak.h"
#include "ayarlar.h"
#include "log.h"
#include "metin.h"

// ---- Reply conventions -------------------------------------------------------

bool izinliKaynak(std::string_view kaynak) {
  if (kaynak.empty()) return false;
  // Byte for byte: no case folding, no default port, no trailing slash.
  return kaynak == ayarlar::uretimKaynagi || kaynak == "http://localhost:3001" ||
         kaynak == "http://127.0.0.1:3001";
}

void basliklar(http::Cevap& c, const http::Istek& i) {
  const std::string* kaynak = i.baslik("Origin");
  if (kaynak && izinliKaynak(*kaynak)) c.baslikKoy("Access-Control-Allow-Origin", *kaynak);
  c.baslikKoy("Access-Control-Allow-Headers", "content-type, idempotency-key");
  c.baslikKoy("Access-Control-Allow-Methods", "POST, GET, OPTIONS, DELETE");
  c.baslikKoy("Access-Control-Allow-Private-Network", "true");
  c.baslikKoy("Content-Type", "application/json; charset=utf-8");
}

void cevap(http::Cevap& c, unsigned durum, const JsonNesne& deger) {
  c.durum = durum;
  // Written over the connection's last body, into its memory.
  c.govde.clear();
  jsonYaz(deger, c.govde);
  c.govde += '\n';
}

/// A CORS preflight is answered by the headers alone.
bool onUcus(http::Cevap& c, const http::Istek& i) {
  if (i.yontem != "OPTIONS") return false;
  c.durum = 204;
  c.govde.clear();
  return true;
}

void hataCevabi(http::Cevap& c, unsigned durum, std::string_view metin) {
  jsonCevap(c, durum, [&](JsonYazici& j) { j.metin("hata", metin); });
}

bool yalnizcaBosluk(std::string_view metin) {
  while (!metin.empty()) {
    const utf8::Karakter k = utf8::coz(metin);
    if (!k.gecerli || !utf8::beyazBosluk(k.kod)) return false;
    metin.remove_prefix(k.boy);
  }
  return true;
}

void logAlaniEkle(std::string& d, std::string_view metin) {
  if (metin.size() <= logAlaniSiniri) return logKacisiEkle(d, metin);
  // Cut before escaping, at the start of a UTF-8 sequence: at most three
  // continuation bytes are given back, so a text that is not UTF-8 is still
  // cut near the limit.
  std::size_t kesim = logAlaniSiniri;
  for (int geri = 0;
       geri < 3 && kesim > 0 && (static_cast<unsigned char>(metin[kesim]) & 0xC0) == 0x80; ++geri)
    --kesim;
  if ((static_cast<unsigned char>(metin[kesim]) & 0xC0) == 0x80) kesim = logAlaniSiniri;
  logKacisiEkle(d, metin.substr(0, kesim));
  d += "...(+";
  ondalik::ekle(d, metin.size() - kesim);
  d += " bayt)";
}

namespace {

/// The sender check. An origin outside the allowed set is refused. Without
/// an allowed origin, a request the browser marks as started by another
/// site's page is refused too, whatever its mode or destination: an image,
/// a script, a no-cors fetch, but also a hidden frame, a link or a form,
/// which carry no Origin on GET and would print a label at every load. An
/// address the user typed ("none") and tools that send no such header
/// still go on.
bool gondericiReddedilir(const http::Istek& i) {
  const std::string* kaynak = i.baslik("Origin");
  if (kaynak && izinliKaynak(*kaynak)) return false;
  if (kaynak && !kaynak->empty()) return true;
  const std::string* site = i.baslik("Sec-Fetch-Site");
  return site && (http::harfDuyarsizEsit(*site, "cross-site") ||
                  http::harfDuyarsizEsit(*site, "same-site"));
}

}  // namespace

bool yazdirOnKontrol(http::Cevap& c, const http::Istek& i) {
  basliklar(c, i);
  if (onUcus(c, i)) return true;
  if (gondericiReddedilir(i)) {
    hataCevabi(c, 403, "izin verilmeyen kaynak");
    return true;
  }
  return false;
}
