#include "yazici_sorgusu.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "yazici_sozu_destek.h"

namespace {

std::string cerceve(std::string_view metin) {
  std::string s(1, '\x02');
  s += metin;
  s += "\x03\r\n";
  return s;
}

std::string hqes(std::string_view hatalar, std::string_view uyarilar = "0 00000000 00000000") {
  return cerceve("\r\nPRINTER STATUS\r\n   ERRORS:         " + std::string(hatalar) +
                 "\r\n   WARNINGS:       " + std::string(uyarilar) + "\r\n");
}

/// The three ~HS lines with the flags a test sets; the rest as a ready
/// ZD420 in direct thermal mode gives them.
std::string hs(char kagit = '0', char durak = '0', std::string_view formatlar = "000",
               char tampon = '0', char kafa = '0', char serit = '0', char sicak = '0',
               char ram = '0') {
  std::string s1 = "030,";
  s1 += kagit;
  s1 += ',';
  s1 += durak;
  s1 += ",1218," + std::string(formatlar) + ",";
  s1 += tampon;
  s1 += ",0,0,000,";
  s1 += ram;
  s1 += ",0,";
  s1 += sicak;
  std::string s2 = "000,0,";
  s2 += kafa;
  s2 += ',';
  s2 += serit;
  s2 += ",0,2,6,0,00000000,1,000";
  return cerceve(s1) + cerceve(s2) + cerceve("1234,0");
}

const std::string hazirHqes = hqes("0 00000000 00000000");

struct Durum {
  const char* ad;
  std::string bayt;
  YaziciSozu beklenen;
};

TEST(YaziciSorgusu, ReadsWhatTheRepliesSay) {
  const YaziciSozu cevapYok = soz("bilinmiyor", {"cevap-yok"}, std::nullopt);
  const std::string tam = hazirHqes + hs();
  const Durum durumlar[] = {
      {"hazir", tam, soz("hazir", {}, 0)},
      {"iki format bekliyor", hazirHqes + hs('0', '0', "002"), soz("hazir", {}, 2)},
      {"kagit bitti, ikisi de soyler", hqes("1 00000000 00000001") + hs('1', '0', "001"),
       soz("hata", {"kagit-bitti"}, 1)},
      {"kagit bitti, ~HS sessiz", hqes("1 00000000 00000001"),
       soz("hata", {"kagit-bitti"}, std::nullopt)},
      {"kapak acik, ~HS sessiz", hqes("1 00000000 00000004"),
       soz("hata", {"kapak-acik"}, std::nullopt)},
      {"kafa yukarida (~HS)", hazirHqes + hs('0', '0', "000", '0', '1'),
       soz("hata", {"kapak-acik"}, 0)},
      {"serit bitti", hqes("1 00000000 00000002") + hs('0', '0', "000", '0', '0', '1'),
       soz("hata", {"serit-bitti"}, 0)},
      {"duraklatildi", hazirHqes + hs('0', '1', "001"), soz("duraklatildi", {"duraklatildi"}, 1)},
      {"kafa sicak", hqes("1 00000000 00000010"), soz("hata", {"kafa-sicak"}, std::nullopt)},
      {"kafa sicak (~HS)", hazirHqes + hs('0', '0', "000", '0', '0', '0', '1'),
       soz("hata", {"kafa-sicak"}, 0)},
      {"tampon dolu", hazirHqes + hs('0', '0', "005", '1'), soz("hazir", {"tampon-dolu"}, 5)},
      {"kesici arizasi: baska bir hata", hqes("1 00000000 00000008"),
       soz("hata", {"hata"}, std::nullopt)},
      {"ust gruptaki hata", hqes("1 00000001 00000000"), soz("hata", {"hata"}, std::nullopt)},
      {"hata var, bayrak yok", hqes("1 00000000 00000000"), soz("hata", {"hata"}, std::nullopt)},
      {"ram bozuk", hazirHqes + hs('0', '0', "000", '0', '0', '0', '0', '1'),
       soz("hata", {"hata"}, 0)},
      {"hepsi bir arada, sabit sirada", hqes("1 00000000 00000017") + hs('1', '1', "003", '1'),
       soz("hata",
           {"kagit-bitti", "kapak-acik", "serit-bitti", "duraklatildi", "kafa-sicak",
            "tampon-dolu"},
           3)},
      {"kucuk harfli onaltilik", hqes("1 00000000 0000000a"),
       soz("hata", {"serit-bitti", "hata"}, std::nullopt)},
      {"uyarilar hata degildir", hqes("0 00000000 00000000", "1 00000000 00000002") + hs(),
       soz("hazir", {}, 0)},
      {"~HQES bilmeyen eski model", hs(), soz("hazir", {}, 0)},
      // Nothing, or only part of it.
      {"sessiz", "", cevapYok},
      {"yalniz ~HQES, hata yok", hazirHqes, cevapYok},
      {"~HS yarim", hazirHqes + hs().substr(0, 30), cevapYok},
      {"~HS iki satir", hazirHqes + hs().substr(0, hs().rfind('\x02')), cevapYok},
      {"~HQES yarim", hazirHqes.substr(0, 20), cevapYok},
      {"ETX var, CR LF yok", tam.substr(0, tam.size() - 2), cevapYok},
      // Not a reply of this language.
      {"cop", "HTTP/1.1 400 Bad Request\r\n\r\n", cevapYok},
      {"cerceve disinda bayt", "x" + tam, cevapYok},
      {"cerceve icinde STX",
       "\x02"
       "030,\x02" +
           tam,
       cevapYok},
      {"ETX ardindan baska",
       hazirHqes + "\x02"
                   "1,2\x03xx",
       cevapYok},
      {"alan sayisi yanlis", hazirHqes + cerceve("030,0,0") + cerceve("1,2") + cerceve("1,2"),
       cevapYok},
      {"rakam olmayan alan", hazirHqes + cerceve("030,0,0,1218,00x,0,0,0,000,0,0,0"), cevapYok},
      {"dorduncu ~HS satiri", tam + cerceve("1234,0"), cevapYok},
      {"iki ~HQES", hazirHqes + tam, cevapYok},
      {"~HQES ~HS'den sonra", hs() + hazirHqes, cevapYok},
      {"~HQES bozuk bayrak", hqes("2 00000000 00000001"), cevapYok},
      {"~HQES kisa grup", hqes("1 0000000 00000001"), cevapYok},
      {"~HQES uyarisiz", cerceve("\r\nPRINTER STATUS\r\n ERRORS: 1 00000000 00000001\r\n"),
       cevapYok},
      {"cok uzun", std::string(cevapSiniri + 1, '\r'), cevapYok},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(sozuCikar(durumCevabiniCoz(d.bayt)), d.beklenen) << d.ad;
  }
}

TEST(YaziciSorgusu, TellsWhenAReplyIsComplete) {
  const std::string tam = hazirHqes + hs();
  // Every cut of a good reply is a reply still arriving, never garbage;
  // only the whole of it is complete.
  for (std::size_t n = 0; n < tam.size(); ++n) {
    const DurumCevabi c = durumCevabiniCoz(std::string_view(tam).substr(0, n));
    EXPECT_FALSE(c.bozuk) << n;
    EXPECT_FALSE(c.tamam()) << n;
  }
  EXPECT_TRUE(durumCevabiniCoz(tam).tamam());
  EXPECT_TRUE(durumCevabiniCoz("garbage").tamam());
  // Exactly at the bound a reply may still be read; one more byte is too long.
  EXPECT_FALSE(durumCevabiniCoz(std::string(cevapSiniri, '\n')).bozuk);
  EXPECT_TRUE(durumCevabiniCoz(std::string(cevapSiniri + 1, '\n')).bozuk);
}

TEST(YaziciSorgusu, NotAskedGivesItsReasonAndOnlyStoppingReasonsMeanNotPrinting) {
  const YaziciSozu s = sorulmadi("tcp-degil");
  EXPECT_FALSE(s.soruldu);
  EXPECT_EQ(s.nedenSorulmadi, "tcp-degil");
  EXPECT_EQ(s.durum, "bilinmiyor");
  EXPECT_TRUE(s.nedenler.empty());
  EXPECT_FALSE(s.bekleyenEtiket);

  const std::pair<std::vector<std::string>, bool> durumlar[] = {
      {{}, false},
      {{"kagit-bitti"}, true},
      {{"kapak-acik"}, true},
      {{"serit-bitti"}, true},
      {{"duraklatildi"}, true},
      {{"kafa-sicak"}, false},
      {{"tampon-dolu"}, false},
      {{"hata"}, false},
      {{"cevap-yok"}, false},
      {{"tampon-dolu", "duraklatildi"}, true},
  };
  for (const auto& [nedenler, beklenen] : durumlar) {
    YaziciSozu y;
    y.nedenler = nedenler;
    EXPECT_EQ(basmiyor(y), beklenen) << testing::PrintToString(nedenler);
  }
}

TEST(YaziciSorgusu, ReadsTheAddressOfASocketUri) {
  const std::pair<const char*, std::optional<TcpAdresi>> durumlar[] = {
      {"socket://127.0.0.1:9100", TcpAdresi{"127.0.0.1", 9100}},
      {"socket://192.168.1.40", TcpAdresi{"192.168.1.40", 9100}},
      {"SOCKET://etiket-1.depo.local:6101", TcpAdresi{"etiket-1.depo.local", 6101}},
      {"socket://10.0.0.5:9100/?waiteof=false", TcpAdresi{"10.0.0.5", 9100}},
      {"socket://10.0.0.5?contimeout=30", TcpAdresi{"10.0.0.5", 9100}},
      {"socket://[::1]:9101", TcpAdresi{"::1", 9101}},
      {"socket://[fe80::1]", TcpAdresi{"fe80::1", 9100}},
      {"socket://h:1", TcpAdresi{"h", 1}},
      {"socket://h:65535", TcpAdresi{"h", 65535}},
      {"socket://h:65536", std::nullopt},
      {"socket://h:0", std::nullopt},
      {"socket://h:", std::nullopt},
      {"socket://h:91a0", std::nullopt},
      {"socket://", std::nullopt},
      {"socket://:9100", std::nullopt},
      {"socket://[]:9100", std::nullopt},
      {"socket://[::1", std::nullopt},
      {"socket://[::1]x", std::nullopt},
      {"socket://kul@h:9100", std::nullopt},
      {"socket://h%20x", std::nullopt},
      {"ipp://127.0.0.1:631/printers/x", std::nullopt},
      {"usb://Zebra%20Technologies/ZTC%20ZD420", std::nullopt},
      {"lpd://10.0.0.5/queue", std::nullopt},
      {"file:///dev/null", std::nullopt},
      {"socket:/h", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [uri, beklenen] : durumlar) EXPECT_EQ(soketUrisi(uri), beklenen) << uri;
}

TEST(YaziciSorgusu, KnowsTheLanguageByThePrintersNameOrDriver) {
  const std::tuple<const char*, const char*, bool> durumlar[] = {
      {"Depo Zebra", "", true},
      {"Etiket-1", "ZDesigner ZD420-203dpi ZPL", true},
      {"Etiket-1", "Zebra ZD421", true},
      {"zd230 kargo", "Generic / Text Only", true},
      {"Ofis Lazer", "HP LaserJet Pro M404", false},
      {"Ofis Lazer", "", false},
      {"Etiket-1", "Local Raw Printer", false},
  };
  for (const auto& [ad, surucu, beklenen] : durumlar)
    EXPECT_EQ(dilBilinir(ad, surucu), beklenen) << ad << " / " << surucu;
}

}  // namespace
