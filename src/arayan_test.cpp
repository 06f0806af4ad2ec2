#include "arayan.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

using arayan::Kim;
using arayan::TcpSatiri;
using arayan::Uc;

constexpr std::uint32_t yerelAg = 0x7F000001;  // 127.0.0.1
const Uc ajanUcu{yerelAg, 9110};
const Uc istemciUcu{yerelAg, 50000};

/// A table as Windows gives it (owning processes) with the sessions of those
/// processes; the agent runs in session 1. Process 77 cannot be queried.
struct SahteSistem {
  std::map<std::uint32_t, std::uint32_t> oturumlar{{100, 1}, {200, 2}, {300, 1}};
  std::vector<std::uint32_t> sorulanlar;

  arayan::Sonuc karar(const std::vector<TcpSatiri>& satirlar, Uc istemci = istemciUcu) {
    const arayan::Tablo t{satirlar, 0u, "oturum", "surec"};
    return arayan::tablodanKarar(t, istemci, ajanUcu, 1,
                                 [this](std::uint32_t pid, std::string* hata) {
                                   sorulanlar.push_back(pid);
                                   auto o = oturumlar.find(pid);
                                   if (o == oturumlar.end()) {
                                     *hata = "ProcessIdToSessionId: Access is denied.";
                                     return std::optional<std::uint32_t>();
                                   }
                                   return std::optional<std::uint32_t>(o->second);
                                 });
  }
};

/// The agent's own row of the same connection (its accepted socket): local
/// end the agent's port, remote end the client's; owned by the agent (300).
const TcpSatiri ajaninSatiri{ajanUcu, istemciUcu, 300};

TEST(TablodanKarar, TheClientsRowDecidesBySessionOfItsOwner) {
  struct Durum {
    const char* ad;
    std::vector<TcpSatiri> tablo;
    Kim kim;
    std::string ayrinti;
    bool kalici = false;
  } durumlar[] = {
      {"own session", {ajaninSatiri, {istemciUcu, ajanUcu, 100}}, Kim::ayni, ""},
      {"another session",
       {ajaninSatiri, {istemciUcu, ajanUcu, 200}},
       Kim::baska,
       "oturum 2, surec 200"},
      // The row read the other way round is the agent's own socket, which
      // is in the agent's session whoever calls.
      {"only the agent's row", {ajaninSatiri}, Kim::belirsiz, "baglantinin satiri yok"},
      {"empty table", {}, Kim::belirsiz, "baglantinin satiri yok"},
      // Another client's connection and a connection to another port of
      // the same ends are not this one.
      {"other client port",
       {{{yerelAg, 50001}, ajanUcu, 100}, {istemciUcu, {yerelAg, 9100}, 100}},
       Kim::belirsiz,
       "baglantinin satiri yok"},
      {"other loopback address",
       {{{0x7F000002, 50000}, ajanUcu, 200}},
       Kim::belirsiz,
       "baglantinin satiri yok"},
      {"first of several matches",
       {{istemciUcu, ajanUcu, 200}, {istemciUcu, ajanUcu, 100}},
       Kim::baska,
       "oturum 2, surec 200"},
      {"owner unknown (process 0)",
       {ajaninSatiri, {istemciUcu, ajanUcu, 0}},
       Kim::belirsiz,
       "baglantinin sahibi bilinmiyor"},
      {"owner unknown, agent's row missing",
       {{istemciUcu, ajanUcu, 0}},
       Kim::belirsiz,
       "baglantinin sahibi bilinmiyor"},
      // Not even the agent's own end has an owner: the table keeps none.
      {"no owner on either row",
       {{ajanUcu, istemciUcu, 0}, {istemciUcu, ajanUcu, 0}},
       Kim::belirsiz,
       "sistem baglantilarin sahiplerini bildirmiyor",
       true},
      {"session cannot be had",
       {{istemciUcu, ajanUcu, 77}},
       Kim::belirsiz,
       "surec 77: ProcessIdToSessionId: Access is denied."},
  };
  for (const Durum& d : durumlar) {
    SahteSistem s;
    const arayan::Sonuc r = s.karar(d.tablo);
    EXPECT_EQ(r.kim, d.kim) << d.ad;
    EXPECT_EQ(r.ayrinti, d.ayrinti) << d.ad;
    EXPECT_EQ(r.kalici, d.kalici) << d.ad;
  }
}

TEST(TablodanKarar, AsksForTheSessionOfTheClientsOwnerOnly) {
  SahteSistem s;
  s.karar({{{yerelAg, 40000}, ajanUcu, 200}, ajaninSatiri, {istemciUcu, ajanUcu, 100}});
  EXPECT_EQ(s.sorulanlar, std::vector<std::uint32_t>{100});
  s.sorulanlar.clear();
  s.karar({{istemciUcu, ajanUcu, 0}});
  EXPECT_TRUE(s.sorulanlar.empty());  // process 0 is not asked about
}

TEST(TablodanKarar, ATableOfUsersComparesTheUserItself) {
  // The Linux table: the owner is the user, uid 0 a user like any other.
  const std::vector<TcpSatiri> satirlar{{istemciUcu, ajanUcu, 0},
                                        {{yerelAg, 50001}, ajanUcu, 1001}};
  const arayan::Tablo t{satirlar, std::nullopt, "kullanici", nullptr};
  const auto ayni = [](std::uint32_t u, std::string*) { return std::optional<std::uint32_t>(u); };
  EXPECT_EQ(arayan::tablodanKarar(t, istemciUcu, ajanUcu, 0, ayni).kim, Kim::ayni);
  const arayan::Sonuc r = arayan::tablodanKarar(t, {yerelAg, 50001}, ajanUcu, 0, ayni);
  EXPECT_EQ(r.kim, Kim::baska);
  EXPECT_EQ(r.ayrinti, "kullanici 1001");
}

}  // namespace
