// The caller on Linux: the user of the client's socket. The kernel's socket
// diagnostics find that one socket by its four-tuple at once (what `ss`
// uses); where they are not available (a kernel without them), the row of
// /proc/net/tcp whose local end is the client's gives the same user.
#include "arayan_posix.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

namespace arayan {

namespace {

std::string sistemHatasi(const char* ne, int kod) {
  return std::string(ne) + ": " + std::generic_category().message(kod);
}

enum class Tani { bulundu, yok, olmaz };

/// TCP_TIME_WAIT, the state of a closed end in both tables.
constexpr unsigned zamanBekleme = 6;

/// Asks the kernel for the one TCP socket whose local end is `istemci` and
/// remote end `ajan`; its user in `uid`. `olmaz` when the diagnostics
/// cannot be used here (the caller falls back to the text table).
Tani taniSor(Uc istemci, Uc ajan, std::uint32_t& uid, std::string& hata) {
  const int s = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (s < 0) {
    hata = sistemHatasi("sock_diag", errno);
    return Tani::olmaz;
  }
  struct {
    nlmsghdr baslik;
    inet_diag_req_v2 istek;
  } ileti{};
  ileti.baslik.nlmsg_len = sizeof ileti;
  ileti.baslik.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  ileti.baslik.nlmsg_flags = NLM_F_REQUEST;  // one socket, not a dump
  ileti.istek.sdiag_family = AF_INET;
  ileti.istek.sdiag_protocol = IPPROTO_TCP;
  ileti.istek.idiag_states = ~0u;
  ileti.istek.id.idiag_sport = htons(istemci.port);
  ileti.istek.id.idiag_dport = htons(ajan.port);
  ileti.istek.id.idiag_src[0] = htonl(istemci.adres);
  ileti.istek.id.idiag_dst[0] = htonl(ajan.adres);
  ileti.istek.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  ileti.istek.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl cekirdek{};
  cekirdek.nl_family = AF_NETLINK;
  Tani sonuc = Tani::olmaz;
  if (::sendto(s, &ileti, sizeof ileti, 0, reinterpret_cast<sockaddr*>(&cekirdek),
               sizeof cekirdek) < 0) {
    hata = sistemHatasi("sock_diag", errno);
  } else {
    alignas(nlmsghdr) unsigned char tampon[8192];
    // The kernel answers within sendto; a reply that is not there then is
    // not waited for, on a thread that serves every connection.
    const ssize_t n = ::recv(s, tampon, sizeof tampon, MSG_DONTWAIT);
    const auto* b = reinterpret_cast<const nlmsghdr*>(tampon);
    if (n < 0) {
      hata = sistemHatasi("sock_diag", errno);
    } else if (!NLMSG_OK(b, static_cast<unsigned>(n))) {
      hata = "sock_diag: kisa cevap";
    } else if (b->nlmsg_type == NLMSG_ERROR) {
      const int kod = -reinterpret_cast<const nlmsgerr*>(NLMSG_DATA(b))->error;
      hata = sistemHatasi("sock_diag", kod);
      // No such socket: the client has gone. Anything else: the kernel
      // cannot look sockets up this way.
      sonuc = kod == ENOENT ? Tani::yok : Tani::olmaz;
    } else if (b->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
               b->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
      const auto* m = reinterpret_cast<const inet_diag_msg*>(NLMSG_DATA(b));
      // The lookup falls back to a listener of that port; only the
      // connection itself counts. A closed end waiting out TIME_WAIT keeps
      // no user (the kernel gives 0 for it).
      if (m->idiag_state == zamanBekleme) {
        hata = "istemci baglantiyi kapatmis";
        sonuc = Tani::yok;
      } else if (m->id.idiag_src[0] == htonl(istemci.adres) &&
                 m->id.idiag_sport == htons(istemci.port) &&
                 m->id.idiag_dst[0] == htonl(ajan.adres) && m->id.idiag_dport == htons(ajan.port)) {
        uid = m->idiag_uid;
        sonuc = Tani::bulundu;
      } else {
        hata = "baglantinin satiri yok";
        sonuc = Tani::yok;
      }
    } else {
      hata = "sock_diag: beklenmeyen cevap";
    }
  }
  ::close(s);
  return sonuc;
}

unsigned long long onaltilikOku(std::string_view& s, bool& tamam) {
  unsigned long long v = 0;
  std::size_t i = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (d < 0) break;
    v = v * 16 + static_cast<unsigned>(d);
  }
  tamam = tamam && i > 0 && i <= 8;
  s.remove_prefix(i);
  return v;
}

std::string_view alan(std::string_view& satir) {
  const std::size_t bas = satir.find_first_not_of(' ');
  if (bas == std::string_view::npos) {
    satir = {};
    return {};
  }
  satir.remove_prefix(bas);
  const std::size_t son = std::min(satir.find(' '), satir.size());
  std::string_view a = satir.substr(0, son);
  satir.remove_prefix(son);
  return a;
}

/// "0100007F:D431": the address as the kernel holds it in network byte
/// order, printed as a native 32-bit number, then the port in host order.
bool ucOku(std::string_view a, Uc& uc) {
  bool tamam = true;
  const std::uint32_t ham = static_cast<std::uint32_t>(onaltilikOku(a, tamam));
  if (!tamam || a.empty() || a[0] != ':') return false;
  a.remove_prefix(1);
  const unsigned long long port = onaltilikOku(a, tamam);
  if (!tamam || !a.empty() || port > 0xFFFF) return false;
  uc = {ntohl(ham), static_cast<std::uint16_t>(port)};
  return true;
}

}  // namespace

std::vector<TcpSatiri> procTcpOku(std::string_view metin) {
  std::vector<TcpSatiri> satirlar;
  bool baslik = true;
  while (!metin.empty()) {
    const std::size_t son = std::min(metin.find('\n'), metin.size());
    std::string_view satir = metin.substr(0, son);
    metin.remove_prefix(std::min(son + 1, metin.size()));
    if (std::exchange(baslik, false)) continue;
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    std::string_view alanlar[8];
    for (auto& a : alanlar) a = alan(satir);
    TcpSatiri s;
    if (!ucOku(alanlar[1], s.yerel) || !ucOku(alanlar[2], s.uzak) || alanlar[7].empty()) continue;
    // A closed end waiting out TIME_WAIT shows user 0, which is not its user.
    if (alanlar[3] == "06") continue;
    std::uint64_t uid = 0;
    bool sayi = true;
    for (char c : alanlar[7]) {
      if (c < '0' || c > '9' || uid > 0xFFFFFFFFull) sayi = false;
      uid = uid * 10 + static_cast<unsigned>(c - '0');
    }
    if (!sayi || uid > 0xFFFFFFFFull) continue;
    s.sahip = static_cast<std::uint32_t>(uid);
    satirlar.push_back(s);
  }
  return satirlar;
}

Sonuc arayaniBul(Uc istemci, Uc ajan) {
  if (istemci.port == 0) return {Kim::belirsiz, "baglantinin uclari bilinmiyor"};
  const std::uint32_t kendi = ::geteuid();
  std::uint32_t uid = 0;
  std::string hata;
  switch (taniSor(istemci, ajan, uid, hata)) {
    case Tani::bulundu:
      if (uid == kendi) return {Kim::ayni, {}};
      return {Kim::baska, "kullanici " + std::to_string(uid)};
    case Tani::yok:
      return {Kim::belirsiz, hata};
    case Tani::olmaz:
      break;
  }
  // Read with stdio: a C++ file stream would link the streams and the whole
  // locale machinery into the program for this one fallback.
  std::FILE* f = std::fopen("/proc/net/tcp", "re");
  if (!f) return {Kim::belirsiz, hata + "; /proc/net/tcp acilamadi"};
  std::string metin;
  char tampon[4096];
  for (std::size_t n; (n = std::fread(tampon, 1, sizeof tampon, f)) > 0;) metin.append(tampon, n);
  std::fclose(f);
  const std::vector<TcpSatiri> satirlar = procTcpOku(metin);
  const Tablo t{satirlar, std::nullopt, "kullanici", nullptr};
  return tablodanKarar(
      t, istemci, ajan, kendi,
      [](std::uint32_t u, std::string*) -> std::optional<std::uint32_t> { return u; });
}

}  // namespace arayan
