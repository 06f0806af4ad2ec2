#include "yazici_sorgusu.h"

#include "http_mesaj.h"
#include "zebra_deseni.h"

namespace {

constexpr char stx = '\x02';
constexpr char etx = '\x03';

bool rakamlar(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

/// A decimal field of at most 18 digits (no overflow); nothing otherwise.
std::optional<std::int64_t> ondalik(std::string_view s) {
  if (!rakamlar(s) || s.size() > 18) return std::nullopt;
  std::int64_t n = 0;
  for (char c : s) n = n * 10 + (c - '0');
  return n;
}

/// Eight hex digits; nothing otherwise.
std::optional<std::uint32_t> onaltilik(std::string_view s) {
  if (s.size() != 8) return std::nullopt;
  std::uint32_t n = 0;
  for (char c : s) {
    unsigned d;
    if (c >= '0' && c <= '9')
      d = unsigned(c - '0');
    else if (c >= 'A' && c <= 'F')
      d = unsigned(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f')
      d = unsigned(c - 'a' + 10);
    else
      return std::nullopt;
    n = n << 4 | d;
  }
  return n;
}

std::string_view kirp(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

/// The words of a line split at runs of spaces.
std::vector<std::string_view> sozcukler(std::string_view s) {
  std::vector<std::string_view> v;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t bas = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > bas) v.push_back(s.substr(bas, i - bas));
  }
  return v;
}

struct Bayraklar {
  bool var;
  std::uint32_t ust, alt;
};

/// "f gggggggg hhhhhhhh" after "ERRORS:" or "WARNINGS:".
std::optional<Bayraklar> bayraklariOku(std::string_view satir) {
  const auto s = sozcukler(satir);
  if (s.size() != 3 || (s[0] != "0" && s[0] != "1")) return std::nullopt;
  const auto ust = onaltilik(s[1]);
  const auto alt = onaltilik(s[2]);
  if (!ust || !alt) return std::nullopt;
  return Bayraklar{s[0] == "1", *ust, *alt};
}

/// The ~HQES block's text; false when it is not of that form.
bool hqesOku(std::string_view metin, DurumCevabi& c) {
  bool baslik = false;
  std::optional<Bayraklar> hatalar, uyarilar;
  while (!metin.empty()) {
    const std::size_t son = metin.find_first_of("\r\n");
    const std::string_view satir = kirp(metin.substr(0, son));
    metin.remove_prefix(son == std::string_view::npos ? metin.size() : son + 1);
    if (satir.empty()) continue;
    if (satir == "PRINTER STATUS" && !baslik) {
      baslik = true;
    } else if (satir.starts_with("ERRORS:") && baslik && !hatalar) {
      hatalar = bayraklariOku(satir.substr(7));
      if (!hatalar) return false;
    } else if (satir.starts_with("WARNINGS:") && baslik && !uyarilar) {
      uyarilar = bayraklariOku(satir.substr(9));
      if (!uyarilar) return false;
    } else {
      return false;
    }
  }
  if (!hatalar || !uyarilar) return false;
  c.hqes = true;
  c.hataVar = hatalar->var;
  c.hatalarUst = hatalar->ust;
  c.hatalarAlt = hatalar->alt;
  return true;
}

/// The next ~HS line; false when it is not of that line's form.
bool hsOku(std::string_view metin, DurumCevabi& c) {
  static constexpr std::size_t alanSayisi[3] = {12, 11, 2};
  if (c.hsSatiri >= 3) return false;
  std::vector<std::int64_t> a;
  while (true) {
    const std::size_t virgul = metin.find(',');
    const auto n = ondalik(metin.substr(0, virgul));
    if (!n) return false;
    a.push_back(*n);
    if (virgul == std::string_view::npos) break;
    metin.remove_prefix(virgul + 1);
  }
  if (a.size() != alanSayisi[c.hsSatiri]) return false;
  switch (c.hsSatiri) {
    case 0:
      c.kagitBitti = a[1] == 1;
      c.duraklatildi = a[2] == 1;
      c.formatSayisi = a[4];
      c.tamponDolu = a[5] == 1;
      c.ramBozuk = a[9] == 1;
      c.asiriSicak = a[11] == 1;
      break;
    case 1:
      c.kafaYukari = a[2] == 1;
      c.seritBitti = a[3] == 1;
      break;
    default:
      break;
  }
  ++c.hsSatiri;
  return true;
}

}  // namespace

DurumCevabi durumCevabiniCoz(std::string_view b) {
  DurumCevabi c;
  if (b.size() > cevapSiniri) {
    c.bozuk = true;
    return c;
  }
  std::size_t i = 0;
  while (i < b.size()) {
    // Line ends between frames are tolerated; any other byte is not a reply.
    if (b[i] == '\r' || b[i] == '\n') {
      ++i;
      continue;
    }
    if (b[i] != stx) {
      c.bozuk = true;
      return c;
    }
    const std::size_t son = b.find(etx, i + 1);
    const std::size_t baskaStx = b.find(stx, i + 1);
    if (baskaStx != std::string_view::npos && (son == std::string_view::npos || baskaStx < son)) {
      c.bozuk = true;
      return c;
    }
    if (son == std::string_view::npos) break;  // a frame still arriving
    // ETX CR LF closes the frame; a read may end between them.
    const std::string_view kapanis = b.substr(son + 1, 2);
    if (!std::string_view("\r\n").starts_with(kapanis)) {
      c.bozuk = true;
      return c;
    }
    if (kapanis.size() < 2) break;
    const std::string_view metin = b.substr(i + 1, son - i - 1);
    const bool tamam = metin.find("PRINTER STATUS") != std::string_view::npos
                           ? !c.hqes && c.hsSatiri == 0 && hqesOku(metin, c)
                           : hsOku(metin, c);
    if (!tamam) {
      c.bozuk = true;
      return c;
    }
    i = son + 3;
  }
  return c;
}

YaziciSozu sozuCikar(const DurumCevabi& c) {
  YaziciSozu s;
  s.soruldu = true;
  const bool hs = !c.bozuk && c.hsSatiri == 3;
  const bool hqes = !c.bozuk && c.hqes;
  // ~HQES without an error says nothing of a pause: only ~HS does.
  if (!hs && !(hqes && c.hataVar)) {
    s.nedenler = {"cevap-yok"};
    return s;
  }
  constexpr std::uint32_t kagit = 0x1, serit = 0x2, kapak = 0x4, sicak = 0x10;
  const std::uint32_t alt = hqes && c.hataVar ? c.hatalarAlt : 0;
  const std::uint32_t ust = hqes && c.hataVar ? c.hatalarUst : 0;
  const bool bilinmeyenHata =
      (hqes && c.hataVar && ((alt & ~(kagit | serit | kapak | sicak)) || ust || alt == 0)) ||
      (hs && c.ramBozuk);
  const struct {
    bool var;
    const char* ad;
  } sira[] = {
      {(alt & kagit) || (hs && c.kagitBitti), "kagit-bitti"},
      {(alt & kapak) || (hs && c.kafaYukari), "kapak-acik"},
      {(alt & serit) || (hs && c.seritBitti), "serit-bitti"},
      {hs && c.duraklatildi, "duraklatildi"},
      {(alt & sicak) || (hs && c.asiriSicak), "kafa-sicak"},
      {hs && c.tamponDolu, "tampon-dolu"},
      {bilinmeyenHata, "hata"},
  };
  bool hata = false;
  for (const auto& n : sira) {
    if (!n.var) continue;
    s.nedenler.emplace_back(n.ad);
    const std::string_view ad = n.ad;
    hata = hata || (ad != "duraklatildi" && ad != "tampon-dolu");
  }
  // A full receive buffer alone is flow control: the printer prints and
  // takes more once it has room.
  s.durum = hata ? "hata" : (hs && c.duraklatildi) ? "duraklatildi" : "hazir";
  if (hs) s.bekleyenEtiket = c.formatSayisi;
  return s;
}

YaziciSozu sorulmadi(std::string_view neden) {
  YaziciSozu s;
  s.nedenSorulmadi = std::string(neden);
  return s;
}

bool basmiyor(const YaziciSozu& s) {
  for (const auto& n : s.nedenler)
    if (n == "kagit-bitti" || n == "kapak-acik" || n == "serit-bitti" || n == "duraklatildi")
      return true;
  return false;
}

std::optional<TcpAdresi> soketUrisi(std::string_view uri) {
  constexpr std::string_view sema = "socket://";
  if (uri.size() < sema.size() || !http::harfDuyarsizEsit(uri.substr(0, sema.size()), sema))
    return std::nullopt;
  std::string_view yetki = uri.substr(sema.size());
  yetki = yetki.substr(0, yetki.find_first_of("/?#"));
  TcpAdresi a;
  std::string_view port;
  if (yetki.starts_with('[')) {
    const std::size_t kapa = yetki.find(']');
    if (kapa == std::string_view::npos || kapa == 1) return std::nullopt;
    a.makine = std::string(yetki.substr(1, kapa - 1));
    const std::string_view kalan = yetki.substr(kapa + 1);
    if (!kalan.empty() && !kalan.starts_with(':')) return std::nullopt;
    if (!kalan.empty()) port = kalan.substr(1);
    for (char ch : a.makine)
      if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F') ||
            ch == ':' || ch == '.'))
        return std::nullopt;
  } else {
    const std::size_t iki = yetki.find(':');
    a.makine = std::string(yetki.substr(0, iki));
    if (iki != std::string_view::npos) port = yetki.substr(iki + 1);
    if (a.makine.empty()) return std::nullopt;
    for (char ch : a.makine)
      if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') ||
            ch == '-' || ch == '.' || ch == '_'))
        return std::nullopt;
  }
  if (!port.empty() || yetki.ends_with(':')) {
    const auto n = ondalik(port);
    if (!n || *n < 1 || *n > 65535) return std::nullopt;
    a.port = static_cast<std::uint16_t>(*n);
  }
  return a;
}

bool dilBilinir(std::string_view ad, std::string_view surucu) {
  return zebraDeseniEslesir(ad) || zebraDeseniEslesir(surucu);
}
