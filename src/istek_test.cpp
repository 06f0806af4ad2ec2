#include "istek.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

struct Basari {
  const char* ad;
  std::string govde;
  istek beklenen;
};

TEST(IstekCoz, GecerliGovdeler) {
  const Basari durumlar[] = {
      {"dort alan", R"({"yazici":"Zebra ZD220","zpl":"^XA^XZ","en":76.2,"boy":50.8})",
       {"Zebra ZD220", "^XA^XZ", 76.2, 50.8}},
      {"bos nesne", "{}", {}},
      {"null govde", "null", {}},
      {"cevresinde bosluk", " \t\r\n{\"zpl\" : \"a\" }\n\n", {"", "a", 0, 0}},
      {"anahtarlar harf buyuklugune bakmaz", R"({"YAZICI":"y","Zpl":"z","EN":1,"bOy":2})",
       {"y", "z", 1, 2}},
      {"noktasiz i de i sayilir", "{\"yaz\xc4\xb1" "c\xc4\xb1\":\"y\"}", {"y", "", 0, 0}},
      {"noktali buyuk I eslesmez", "{\"YAZ\xc4\xb0" "C\xc4\xb0\":\"y\"}", {}},
      {"kacisli anahtar", R"({"z\u0070l":"a"})", {"", "a", 0, 0}},
      {"sonraki tekrar kazanir", R"({"zpl":"a","ZPL":"b","en":1,"en":2})", {"", "b", 2, 0}},
      {"null uye alani bos birakir", R"({"zpl":null,"en":null})", {}},
      {"null onceki degeri degistirmez", R"({"zpl":"a","zpl":null})", {"", "a", 0, 0}},
      {"bilinmeyen anahtarlar ic ice degerleriyle atlanir",
       R"({"x":{"zpl":"hayir","a":[1,{"b":null}],"c":"d"},"zpl":"evet","y":[[]],"z":true,"w":"s"})",
       {"", "evet", 0, 0}},
      {"tam sayi, ussel sayi, negatif", R"({"en":-3,"boy":1.5e2})", {"", "", -3, 150}},
      {"eksi sifir", R"({"en":-0.0})", {"", "", -0.0, 0}},
      {"cok buyuk tam sayi ondaliga doner", R"({"en":123456789012345678901234567890})",
       {"", "", 1.2345678901234568e+29, 0}},
      {"en buyuk double", R"({"en":1.7976931348623157e308})", {"", "", 1.7976931348623157e308, 0}},
      {"alttan tasma sifir olur", R"({"en":1e-400})", {}},
      {"kacislar", R"({"zpl":"\u00e7\n\t\"\\\/\b\f\r"})", {"", "\xc3\xa7\n\t\"\\/\b\f\r", 0, 0}},
      {"vekil cifti", R"({"zpl":"\ud83d\ude00\uD83D\uDE00"})",
       {"", "\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 0, 0}},
      {"eslenmemis yuksek vekil", R"({"zpl":"\ud800x"})", {"", "\xef\xbf\xbdx", 0, 0}},
      {"sonda eslenmemis yuksek vekil", R"({"zpl":"a\ud800"})", {"", "a\xef\xbf\xbd", 0, 0}},
      {"eslenmemis dusuk vekil", R"({"zpl":"\udc00"})", {"", "\xef\xbf\xbd", 0, 0}},
      {"yuksek vekilden sonra cift", R"({"zpl":"\ud800\ud83d\ude00"})",
       {"", "\xef\xbf\xbd\xf0\x9f\x98\x80", 0, 0}},
      {"yuksek vekilden sonra vekil olmayan kacis", R"({"zpl":"\ud800\u0041"})",
       {"", "\xef\xbf\xbd" "A", 0, 0}},
      {"iki yuksek vekil", R"({"zpl":"\ud800\udbff"})", {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0}},
      {"kacisli ters bolu sonrasi u kacis degildir", R"({"zpl":"\\ud800"})", {"", "\\ud800", 0, 0}},
      {"gecersiz bayt", "{\"zpl\":\"a\xff" "b\"}", {"", "a\xef\xbf\xbd" "b", 0, 0}},
      {"yarim dizi her bayti icin bir", "{\"zpl\":\"\xe2\x82\"}", {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0}},
      {"asiri uzun bicim", "{\"zpl\":\"\xc0\x80\"}", {"", "\xef\xbf\xbd\xef\xbf\xbd", 0, 0}},
      {"UTF-8 vekil", "{\"zpl\":\"\xed\xa0\x80\"}",
       {"", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd", 0, 0}},
      {"anahtarda gecersiz bayt", "{\"zpl\xff\":\"a\",\"yazici\":\"\xc3\xa7\"}", {"\xc3\xa7", "", 0, 0}},
      {"gecerli UTF-8 oldugu gibi", "{\"yazici\":\"\xc3\xa7\xf0\x9f\x98\x80\"}",
       {"\xc3\xa7\xf0\x9f\x98\x80", "", 0, 0}},
      {"10000 ic ice deger", "{\"x\":" + std::string(9999, '[') + std::string(9999, ']') + "}", {}},
  };
  for (const auto& d : durumlar) {
    istek r;
    std::string hata;
    ASSERT_TRUE(istekCoz(d.govde, &r, &hata)) << d.ad << ": " << hata;
    EXPECT_EQ(r.Yazici, d.beklenen.Yazici) << d.ad;
    EXPECT_EQ(r.Zpl, d.beklenen.Zpl) << d.ad;
    EXPECT_EQ(r.En, d.beklenen.En) << d.ad;
    EXPECT_EQ(std::signbit(r.En), std::signbit(d.beklenen.En)) << d.ad;
    EXPECT_EQ(r.Boy, d.beklenen.Boy) << d.ad;
  }
}

struct Basarisizlik {
  const char* ad;
  std::string govde;
  const char* mesajParcasi;  // a part of the reader's message that names the cause
};

TEST(IstekCoz, BasarisizGovdeler) {
  std::string kesik = R"({"zpl":")" + std::string(2 * 1048576, 'A') + R"("})";
  kesik.resize(1048576);
  const Basarisizlik durumlar[] = {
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
      {"ilk tur hatasi bildirilir", R"({"zpl":1,"en":"x"})", R"("zpl" metin olmali)"},
      {"tur hatasindan sonra bozuk JSON: sozdizimi bildirilir", R"({"en":"x",)", "parse_error"},
      {"sinir disi sayi", R"({"en":1e400})", "number overflow parsing '1e400'"},
      {"sinir disi negatif", R"({"boy":-1e400})", "number overflow"},
      {"bilinmeyen alanda sinir disi sayi", R"({"x":1e400})", "number overflow"},
      {"sonda cop", "{} x", "parse_error"},
      {"iki deger", "{}{}", "parse_error"},
      {"iki null", "null null", "parse_error"},
      {"sonda NUL", std::string("{}\0", 3), "NUL"},
      {"deger icinde NUL", std::string("{\"zpl\":\"a\"\0}", 12), "NUL"},
      {"NUL oncesinde bozuk JSON", std::string("{\"zpl\" 1\0}", 11), "parse_error"},
      {"NUL sonrasinda cop", std::string("{}\0x", 4), "NUL"},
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
  for (const auto& d : durumlar) {
    istek r{"once", "once", 1, 2};
    std::string hata;
    EXPECT_FALSE(istekCoz(d.govde, &r, &hata)) << d.ad;
    EXPECT_NE(hata.find(d.mesajParcasi), std::string::npos) << d.ad << ": " << hata;
    EXPECT_EQ(r.Yazici, "once") << d.ad;
    EXPECT_EQ(r.Zpl, "once") << d.ad;
    EXPECT_EQ(r.En, 1) << d.ad;
  }
}

}  // namespace
