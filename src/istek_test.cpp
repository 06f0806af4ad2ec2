#include "istek.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Basari {
  const char* ad;
  std::string govde;
  istek beklenen;
};

std::vector<Basari> gecerliGovdeler() {
  return {
      {"dort alan",
       R"({"yazici":"Zebra ZD220","zpl":"^XA^XZ","en":76.2,"boy":50.8})",
       {"Zebra ZD220", "^XA^XZ", 76.2, 50.8, ""}},
      {"bos nesne", "{}", {}},
      {"null govde", "null", {}},
      {"cevresinde bosluk", " \t\r\n{\"zpl\" : \"a\" }\n\n", {"", "a", 0, 0, ""}},
      {"anahtarlar harf buyuklugune bakmaz",
       R"({"YAZICI":"y","Zpl":"z","EN":1,"bOy":2})",
       {"y", "z", 1, 2, ""}},
      {"noktasiz i ile anahtar bilinmeyen anahtardir",
       "{\"yaz\xc4\xb1"
       "c\xc4\xb1\":\"y\",\"zpl\":\"z\",\"ZPL\xc4\xb1\":\"w\"}",
       {"", "z", 0, 0, ""}},
      {"noktali buyuk I eslesmez",
       "{\"YAZ\xc4\xb0"
       "C\xc4\xb0\":\"y\"}",
       {}},
      {"kacisli anahtar", R"({"z\u0070l":"a"})", {"", "a", 0, 0, ""}},
      {"zpl64 metni oldugu gibi, anahtari harf duyarsiz",
       R"({"ZPL64":"XlhB","Zpl64":"^ gecersiz de olsa metin","zpl":"b"})",
       {"", "b", 0, 0, "^ gecersiz de olsa metin"}},
      {"null zpl64 bos kalir", R"({"zpl64":null,"zpl64x":"a","zpl6":"b"})", {}},
      {"sonraki tekrar kazanir", R"({"zpl":"a","ZPL":"b","en":1,"en":2})", {"", "b", 2, 0, ""}},
      {"null uye alani bos birakir", R"({"zpl":null,"en":null})", {}},
      {"null onceki degeri degistirmez", R"({"zpl":"a","zpl":null})", {"", "a", 0, 0, ""}},
      {"bilinmeyen anahtarlar ic ice degerleriyle atlanir",
       R"({"x":{"zpl":"hayir","a":[1,{"b":null}],"c":"d"},"zpl":"evet","y":[[]],"z":true,"w":"s"})",
       {"", "evet", 0, 0, ""}},
      {"tam sayi, ussel sayi, negatif", R"({"en":-3,"boy":1.5e2})", {"", "", -3, 150, ""}},
      {"eksi sifir", R"({"en":-0.0})", {"", "", -0.0, 0, ""}},
      {"cok buyuk tam sayi ondaliga doner",
       R"({"en":123456789012345678901234567890})",
       {"", "", 1.2345678901234568e+29, 0, ""}},
      {"en buyuk double",
       R"({"en":1.7976931348623157e308})",
       {"", "", 1.7976931348623157e308, 0, ""}},
      {"alttan tasma sifir olur", R"({"en":1e-400})", {}},
      {"bilinmeyen anahtarda sinir disi sayi yok sayilir",
       R"({"x":1e400,"zpl":"^XA^XZ"})",
       {"", "^XA^XZ", 0, 0, ""}},
      {"ic ice ve bilinmeyen anahtarlarda sinir disi sayilar",
       R"({"x":[-1e400,{"en":1E+999}],"en":2,"y":)" + std::string(400, '9') + R"(,"z":-1e400})",
       {"", "", 2, 0, ""}},
      {"kacislar",
       R"({"zpl":"\u00e7\n\t\"\\\/\b\f\r"})",
       {"", "\xc3\xa7\n\t\"\\/\b\f\r", 0, 0, ""}},
      {"vekil cifti",
       R"({"zpl":"\ud83d\ude00\uD83D\uDE00"})",
       {"", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 0, 0, ""}},
      {"eslenmemis yuksek vekil", R"({"zpl":"\ud800x"})", {"", "\xef\xbf\xbdx", 0, 0, ""}},
      {"sonda eslenmemis yuksek vekil", R"({"zpl":"a\ud800"})", {"", "a\xef\xbf\xbd", 0, 0, ""}},
      {"eslenmemis dusuk vekil", R"({"zpl":"\udc00"})", {"", "\xef\xbf\xbd", 0, 0, ""}},
      {"yuksek vekilden sonra cift",
       R"({"zpl":"\ud800\ud83d\ude00"})",
       {"", "\xef\xbf\xbd\xf0\x9f\x98\x80", 0, 0, ""}},
      {"yuksek vekilden sonra vekil olmayan kacis",
       R"({"zpl":"\ud800\u0041"})",
       {"",
        "\xef\xbf\xbd"
        "A",
        0, 0, ""}},
      {"iki yuksek vekil", R"({"zpl":"\ud800\udbff"})", {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0, ""}},
      {"kacisli ters bolu sonrasi u kacis degildir",
       R"({"zpl":"\\ud800"})",
       {"", "\\ud800", 0, 0, ""}},
      {"gecersiz bayt",
       "{\"zpl\":\"a\xff"
       "b\"}",
       {"",
        "a\xef\xbf\xbd"
        "b",
        0, 0, ""}},
      {"yarim dizi her bayti icin bir",
       "{\"zpl\":\"\xe2\x82\"}",
       {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0, ""}},
      {"asiri uzun bicim", "{\"zpl\":\"\xc0\x80\"}", {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0, ""}},
      {"UTF-8 vekil",
       "{\"zpl\":\"\xed\xa0\x80\"}",
       {"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 0, 0, ""}},
      {"anahtarda gecersiz bayt",
       "{\"zpl\xff\":\"a\",\"yazici\":\"\xc3\xa7\"}",
       {"\xc3\xa7", "", 0, 0, ""}},
      {"gecerli UTF-8 oldugu gibi",
       "{\"yazici\":\"\xc3\xa7\xf0\x9f\x98\x80\"}",
       {"\xc3\xa7\xf0\x9f\x98\x80", "", 0, 0, ""}},
      {"10000 ic ice deger", "{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}", {}},
  };
}

TEST(IstekCoz, DecodesValidBodies) {
  for (const auto& d : gecerliGovdeler()) {
    istek r;
    std::string hata;
    ASSERT_TRUE(istekCoz(d.govde, &r, &hata)) << d.ad << ": " << hata;
    EXPECT_EQ(r.Yazici, d.beklenen.Yazici) << d.ad;
    EXPECT_EQ(r.Zpl, d.beklenen.Zpl) << d.ad;
    EXPECT_EQ(r.En, d.beklenen.En) << d.ad;
    EXPECT_EQ(std::signbit(r.En), std::signbit(d.beklenen.En)) << d.ad;
    EXPECT_EQ(r.Boy, d.beklenen.Boy) << d.ad;
    EXPECT_EQ(r.Zpl64, d.beklenen.Zpl64) << d.ad;
  }
}

struct Basarisizlik {
  const char* ad;
  std::string govde;
  const char* mesajParcasi;  // a part of the reader's message that names the cause
};

std::vector<Basarisizlik> basarisizGovdeler() {
  std::string kesik = R"({"zpl":")" + std::string(2 * 1048576, 'A') + R"("})";
  kesik.resize(1048576);
  return {
      {"bos", "", "parse_error"},
      {"yalniz bosluk", " \r\n\t ", "parse_error"},
      {"dizi", "[]", "json: govde bir nesne olmali, dizi verildi"},
      {"nesne dizisi", R"([{"zpl":"a"}])", "json: govde bir nesne olmali, dizi verildi"},
      {"metin", R"("^XA^XZ")", "json: govde bir nesne olmali, metin verildi"},
      {"sayi", "5", "json: govde bir nesne olmali, sayi verildi"},
      {"mantiksal", "true", "json: govde bir nesne olmali, mantiksal deger verildi"},
      {"en metin", R"({"en":"5"})", R"(json: "en" sayi olmali, metin verildi)"},
      {"boy mantiksal", R"({"BOY":false})", R"(json: "boy" sayi olmali, mantiksal deger verildi)"},
      {"zpl sayi", R"({"zpl":5})", R"(json: "zpl" metin olmali, sayi verildi)"},
      {"yazici nesne", R"({"yazici":{}})", R"(json: "yazici" metin olmali, nesne verildi)"},
      {"zpl dizi", R"({"zpl":["a"]})", R"(json: "zpl" metin olmali, dizi verildi)"},
      {"zpl64 sayi", R"({"Zpl64":5})", R"(json: "zpl64" metin olmali, sayi verildi)"},
      {"zpl64 mantiksal", R"({"zpl64":true})",
       R"(json: "zpl64" metin olmali, mantiksal deger verildi)"},
      {"zpl64 dizi", R"({"zpl64":["XlhB"]})", R"(json: "zpl64" metin olmali, dizi verildi)"},
      {"ilk tur hatasi bildirilir", R"({"zpl":1,"en":"x"})", R"("zpl" metin olmali)"},
      {"tur hatasindan sonra bozuk JSON: sozdizimi bildirilir", R"({"en":"x",)", "parse_error"},
      {"sinir disi sayi", R"({"en":1e400})", "number overflow parsing '1e400'"},
      {"sinir disi negatif", R"({"boy":-1e400})", "number overflow"},
      {"govde olarak sinir disi sayi", "1e400", "number overflow parsing '1e400'"},
      {"zpl icin sinir disi sayi", R"({"zpl":-1e400})", "number overflow parsing '-1e400'"},
      {"yok sayilan tasmadan sonra alanin tasmasi", R"({"x":1e400,"boy":12e999})",
       "number overflow parsing '12e999'"},
      {"uzun tam sayi tasmasi", R"({"en":)" + std::string(400, '9') + "}", "number overflow"},
      {"yok sayilan tasmadan sonra bozuk JSON", R"({"x":1e400 "zpl":"a"})", "parse_error"},
      {"yok sayilan tasma bicimsiz", R"({"x":1e400e5})", "number overflow parsing '1e400'"},
      {"yok sayilan tasma basta sifirla", R"({"x":01e400})", "parse_error"},
      {"yok sayilan tasmadan sonra NUL", std::string("{\"x\":1e400}\0", 12), "NUL"},
      {"sonda cop", "{} x", "parse_error"},
      {"iki deger", "{}{}", "parse_error"},
      {"iki null", "null null", "parse_error"},
      {"sonda NUL", std::string("{}\0", 3), "NUL"},
      {"deger icinde NUL", std::string("{\"zpl\":\"a\"\0}", 12), "NUL"},
      {"NUL oncesinde bozuk JSON", std::string("{\"zpl\" 1\0}", 11), "parse_error"},
      {"NUL sonrasinda cop", std::string("{}\0x", 4), "NUL"},
      {"sayidan hemen sonra NUL", std::string("{\"x\":12\0}", 9), "NUL"},
      {"tasan sayidan hemen sonra NUL", std::string("{\"x\":1e400\0}", 12), "NUL"},
      {"metin icinde ham NUL", std::string("{\"zpl\":\"a\0\"}", 12), "parse_error"},
      {"sonda gecersiz bayt", "{}\xff", "parse_error"},
      {"kesik 1 MiB govde", kesik, "parse_error"},
      {"kapanmamis metin", R"({"zpl":"a)", "parse_error"},
      {"metinde ham satir sonu", "{\"zpl\":\"a\nb\"}", "parse_error"},
      {"tek tirnak", "{'zpl':'a'}", "parse_error"},
      {"sondaki virgul", R"({"zpl":"a",})", "parse_error"},
      {"yorum", "{} // x", "parse_error"},
      {"basta sifir", R"({"en":01})", "parse_error"},
      {"NaN yok", R"({"en":NaN})", "parse_error"},
      {"gecersiz kacis", R"({"zpl":"\x"})", "parse_error"},
      {"eksik onaltilik", R"({"zpl":"\u12"})", "parse_error"},
      {"bayt sirasi isareti", "\xEF\xBB\xBF{}", "U+FEFF"},
      {"10001 ic ice dizi", std::string(10001, '[') + std::string(10001, ']'), "10000"},
  };
}

TEST(IstekCoz, RefusesInvalidBodiesWithTheirReasonAndLeavesTheRecordAlone) {
  for (const auto& d : basarisizGovdeler()) {
    istek r{"once", "once", 1, 2, "once"};
    std::string hata;
    EXPECT_FALSE(istekCoz(d.govde, &r, &hata)) << d.ad;
    EXPECT_NE(hata.find(d.mesajParcasi), std::string::npos) << d.ad << ": " << hata;
    EXPECT_EQ(r.Yazici, "once") << d.ad;
    EXPECT_EQ(r.Zpl, "once") << d.ad;
    EXPECT_EQ(r.En, 1) << d.ad;
    EXPECT_EQ(r.Zpl64, "once") << d.ad;
  }
}

TEST(Zpl64Coz, GivesTheLabelsBytesOrRefusesThem) {
  struct Durum {
    const char* ad;
    istek kayit;
    const char* hata;     // the refusal, or null
    std::string baytlar;  // Zpl afterwards, when not refused
  };
  const Durum durumlar[] = {
      {"zpl64 yok: kayit oldugu gibi", {"y", "^XA^XZ", 1, 2, ""}, nullptr, "^XA^XZ"},
      {"ikisi de bos", {"y", "", 0, 0, ""}, nullptr, ""},
      {"gecerli",
       {"y", "", 0, 0, "XlhBXkZEx2Fs/V5GU15YWg=="},
       nullptr,
       "^XA^FD\xc7"
       "al\xfd^FS^XZ"},
      {"NUL ve 0xFF", {"", "", 0, 0, "AP8A/w=="}, nullptr, std::string("\0\xff\0\xff", 4)},
      {"bosluklara cozulen", {"", "", 0, 0, "IAkNCg=="}, nullptr, " \t\r\n"},
      {"ikisi birlikte", {"", "^XA^XZ", 0, 0, "XlhBXlha"}, "zpl ve zpl64 birlikte verilemez", ""},
      {"ikisi birlikte, zpl64 gecersiz",
       {"", " ", 0, 0, "?"},
       "zpl ve zpl64 birlikte verilemez",
       ""},
      {"dolgusuz", {"", "", 0, 0, "XlhBXlg"}, "zpl64 gecersiz", ""},
      {"fazla dolgu", {"", "", 0, 0, "XlhBXg==="}, "zpl64 gecersiz", ""},
      {"dolgu bitleri", {"", "", 0, 0, "XlhBXh=="}, "zpl64 gecersiz", ""},
      {"bosluklu", {"", "", 0, 0, "XlhB Xlha"}, "zpl64 gecersiz", ""},
      {"satir sonlu", {"", "", 0, 0, "XlhB\nXlha"}, "zpl64 gecersiz", ""},
      {"URL alfabesi", {"", "", 0, 0, "-_-_"}, "zpl64 gecersiz", ""},
      {"U+FFFD", {"", "", 0, 0, "XlhB\xef\xbf\xbd"}, "zpl64 gecersiz", ""},
  };
  for (const auto& d : durumlar) {
    istek r = d.kayit;
    const char* hata = zpl64Coz(&r);
    if (d.hata) {
      ASSERT_NE(hata, nullptr) << d.ad;
      EXPECT_STREQ(hata, d.hata) << d.ad;
      EXPECT_EQ(r.Zpl, d.kayit.Zpl) << d.ad;
      EXPECT_EQ(r.Zpl64, d.kayit.Zpl64) << d.ad;
    } else {
      EXPECT_EQ(hata, nullptr) << d.ad << ": " << hata;
      EXPECT_EQ(r.Zpl, d.baytlar) << d.ad;
      EXPECT_EQ(r.Zpl64, "") << d.ad;
      EXPECT_EQ(r.Yazici, d.kayit.Yazici) << d.ad;
    }
  }
}

// ---- Bodies as the web application sends them, and bodies near them -----------------

/// Texts equal, sizes equal bit for bit.
bool ayniKayit(const istek& a, const istek& b) {
  const auto bitler = [](double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
  };
  return a.Yazici == b.Yazici && a.Zpl == b.Zpl && bitler(a.En) == bitler(b.En) &&
         bitler(a.Boy) == bitler(b.Boy) && a.Zpl64 == b.Zpl64;
}

/// What holds for any body: a failure says why and leaves the record as it
/// was; a record decoded, written back as JSON, decodes to itself.
void kendiyleTutarli(const std::string& govde, const std::string& ad) {
  const istek isaret{"\x01", "\x02", 7.5, -3, "\x03"};
  istek r = isaret;
  std::string hata;
  if (!istekCoz(govde, &r, &hata)) {
    EXPECT_FALSE(hata.empty()) << ad << ": a failure without the reader's message";
    EXPECT_TRUE(ayniKayit(r, isaret)) << ad << ": a failure changed the record";
    return;
  }
  const nlohmann::json geri = {
      {"yazici", r.Yazici}, {"zpl", r.Zpl}, {"zpl64", r.Zpl64}, {"en", r.En}, {"boy", r.Boy}};
  istek tekrar;
  EXPECT_TRUE(istekCoz(geri.dump(), &tekrar, &hata)) << ad << ": " << hata;
  EXPECT_TRUE(ayniKayit(tekrar, r)) << ad << ": the record written back reads otherwise";
}

TEST(IstekCoz, TakesTheBodiesTheWebApplicationSends) {
  const std::string x(256 * 1024, 'x');
  const Basari durumlar[] = {
      {"etiket",
       R"({"zpl":"^XA^FO50,50^A0N,40,40^FDMerhaba^FS^XZ"})",
       {"", "^XA^FO50,50^A0N,40,40^FDMerhaba^FS^XZ", 0, 0, ""}},
      {"kacislar",
       R"({"yazici":"ZDesigner GK420t","zpl":"^XA\n^FD\u00c7ay \"s\u0131cak\"\\^FS\r\n^XZ"})",
       {"ZDesigner GK420t", "^XA\n^FD\303\207ay \"s\304\261cak\"\\^FS\r\n^XZ", 0, 0, ""}},
      {"UTF-8 ve vekil cifti",
       "{\"zpl\":\"^FD\xc3\xa7\xc4\xb1\xe2\x82\xac\xf0\x9f\x98\x80\\ud83d\\ude00\"}",
       {"", "^FD\xc3\xa7\xc4\xb1\xe2\x82\xac\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 0, 0, ""}},
      {"sayilar ve ic ice degerler",
       R"( {"en":76.2,"boy":-50,"EN":1e2,"Boy":0.5E-3,"x":[1,{"y":null,"z":[true,false]}],"yazici":null} )",
       {"", "", 100, 0.5e-3, ""}},
      // The integer -0 is read as an integer, 0; -0.0 keeps its sign.
      {"eksi sifirlar", R"({"en":-0,"boy":-0.0})", {"", "", 0.0, -0.0, ""}},
      {"tam sayi sinirlari ve kisa kacislar",
       R"({"en":18446744073709551615,"boy":-9223372036854775808,"zpl":"\/\b\f\t\u0000"})",
       {"", std::string("/\b\f\t\0", 5), 18446744073709551615.0, -9223372036854775808.0, ""}},
      {"buyuk tam sayi ve alttan tasma",
       R"({"en":123456789012345678901234567890,"boy":1e-400})",
       {"", "", 1.2345678901234568e+29, 0, ""}},
      {"yok sayilan sinir disi sayilar",
       R"({"x":1e400,"zpl":"^XA^XZ","y":[-1E999]})",
       {"", "^XA^XZ", 0, 0, ""}},
      {"zpl64",
       R"({"yazici":"Depo","zpl64":"XlhBXkZEx2Fs/V5GU15YWg=="})",
       {"Depo", "", 0, 0, "XlhBXkZEx2Fs/V5GU15YWg=="}},
      {"null", "null", {}},
      {"bos nesne", "{}", {}},
      {"256 KiB etiket",
       R"({"zpl":"^XA^FO20,20^A0N,30,30^FD)" + x + R"(^FS^XZ"})",
       {"", "^XA^FO20,20^A0N,30,30^FD" + x + "^FS^XZ", 0, 0, ""}},
  };
  for (const auto& d : durumlar) {
    istek r;
    std::string hata;
    EXPECT_TRUE(istekCoz(d.govde, &r, &hata)) << d.ad << ": " << hata;
    EXPECT_TRUE(ayniKayit(r, d.beklenen)) << d.ad;
    kendiyleTutarli(d.govde, d.ad);
  }
}

TEST(IstekCoz, BodiesNearTheOnesSent) {
  for (const auto& d : gecerliGovdeler()) kendiyleTutarli(d.govde, d.ad);
  for (const auto& d : basarisizGovdeler()) kendiyleTutarli(d.govde, d.ad);

  // Long texts whose plain runs end at every offset of a 64-byte block, at
  // each kind of byte that ends one, and what each decodes to.
  const std::pair<const char*, const char*> duraklar[] = {{"\\\"", "\""},
                                                          {"\\\\", "\\"},
                                                          {"\\n", "\n"},
                                                          {"\\u00e7", "\xc3\xa7"},
                                                          {"\xc3\xa7", "\xc3\xa7"},
                                                          {"\xe2\x82\xac", "\xe2\x82\xac"},
                                                          {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
                                                          {"\\ud83d\\ude00", "\xf0\x9f\x98\x80"},
                                                          {"\x7f", "\x7f"},
                                                          {" ", " "}};
  std::string zpl, beklenen;
  for (std::size_t n = 0; n < 150; ++n) {
    const auto& [yazilan, okunan] = duraklar[n % std::size(duraklar)];
    zpl += std::string(n % 67, 'a') + yazilan;
    beklenen += std::string(n % 67, 'a') + okunan;
  }
  istek r;
  std::string hata;
  EXPECT_TRUE(istekCoz("{\"zpl\":\"" + zpl + "\"}", &r, &hata)) << hata;
  EXPECT_EQ(r.Zpl, beklenen);
  // A byte the reader refuses or replaces after every length of plain run:
  // null stands for a refusal.
  const std::pair<const char*, const char*> kotuler[] = {{"\x1f", nullptr},
                                                         {"\x80", "\xef\xbf\xbd"},
                                                         {"\xc3(", "\xef\xbf\xbd("},
                                                         {"\\udc00", "\xef\xbf\xbd"},
                                                         {"\\x", nullptr}};
  for (const auto& [kotu, okunan] : kotuler) {
    for (std::size_t n = 0; n < 67; ++n) {
      const std::string ad = "stop at " + std::to_string(n);
      istek k{"once", "once", 1, 2, "once"};
      const bool tamam = istekCoz("{\"zpl\":\"" + std::string(n, 'a') + kotu + "a\"}", &k, &hata);
      EXPECT_EQ(tamam, okunan != nullptr) << ad;
      EXPECT_EQ(k.Zpl, okunan ? std::string(n, 'a') + okunan + "a" : "once") << ad;
    }
  }

  // Every body one byte away from a typical one (bytes changed, removed,
  // cut off).
  const std::string ornek =
      "{\"yazici\":\"Z\xc3\xa7\",\"zpl\":\"^XA\\n\\u0041\\ud83d\\ude00^XZ\",\"en\":-1.5e1,\"boy\":"
      "20,"
      "\"x\":[{\"a\":true},null,false]}";
  const char baytlar[] = {'"', '\\', '{',    '}',  '[',    ']',    ':',    ',',
                          '-', '.',  'e',    '0',  '9',    'u',    'd',    'n',
                          ' ', '\n', '\x01', '\0', '\x80', '\xc3', '\xff', 'x'};
  for (std::size_t i = 0; i < ornek.size(); ++i) {
    for (char b : baytlar) {
      std::string g = ornek;
      g[i] = b;
      kendiyleTutarli(
          g, "byte " + std::to_string(i) + " as " + std::to_string(static_cast<unsigned char>(b)));
    }
    kendiyleTutarli(ornek.substr(0, i), "cut at " + std::to_string(i));
    kendiyleTutarli(ornek.substr(0, i) + ornek.substr(i + 1),
                    "byte " + std::to_string(i) + " removed");
  }
  // And random bodies of JSON's own bytes, from a fixed seed.
  std::mt19937 rastgele(20240611);
  const std::string harfler = "{}[]:,\"\\-+.0123456789eEuDdnulltruefalse zpl\xc3\xa7\x80";
  for (int n = 0; n < 20000; ++n) {
    std::string g = "{\"zpl\":";
    const std::size_t boy = rastgele() % 24;
    for (std::size_t k = 0; k < boy; ++k) g += harfler[rastgele() % harfler.size()];
    kendiyleTutarli(g, "random " + g);
  }
}

}  // namespace
