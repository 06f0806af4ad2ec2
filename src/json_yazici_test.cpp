#include "json_yazici.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct MetinDurumu {
  const char* ad;
  // A std::string, because one case starts with a NUL byte: its length is given as 4, where
  // conversion from a plain literal would stop at once.
  std::string girdi;
  std::string beklenen;  // without the surrounding quotes
};

TEST(JsonMetin, FollowsTheEscapingRules) {
  const MetinDurumu durumlar[] = {
      {"bos", "", ""},
      {"duz", "abc 123", "abc 123"},
      {"tirnak ve ters bolu", "a\"b\\c", "a\\\"b\\\\c"},
      {"kisa kontrol kacislari", "\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {"diger kontroller kucuk harfli", std::string("\x00\x01\x1f\x0b", 4),
       "\\u0000\\u0001\\u001f\\u000b"},
      {"html karakterleri", "<a href=x&y>", "\\u003ca href=x\\u0026y\\u003e"},
      {"DEL oldugu gibi",
       "a\x7f"
       "b",
       "a\x7f"
       "b"},
      {"bolu kacmaz", "a/b", "a/b"},
      {"windows yolu", "C:\\Program Files\\ajan.exe", "C:\\\\Program Files\\\\ajan.exe"},
      {"c harfi UTF-8 baytlari", "\xc3\xa7", "\xc3\xa7"},
      {"dort baytli karakter", "\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      {"satir ve paragraf ayiricilari",
       "a\xe2\x80\xa8"
       "b\xe2\x80\xa9",
       "a\\u2028b\\u2029"},
      {"komsu U+2027 ve U+202A kacmaz", "\xe2\x80\xa7\xe2\x80\xaa", "\xe2\x80\xa7\xe2\x80\xaa"},
      {"tek gecersiz bayt",
       "a\xff"
       "b",
       "a\\ufffdb"},
      {"yalniz devam bayti", "\x80", "\\ufffd"},
      {"yarim kalan dizi her bayti icin bir",
       "\xe2\x82"
       "a",
       "\\ufffd\\ufffda"},
      {"metin sonunda yarim dizi", "\xf0\x9f\x98", "\\ufffd\\ufffd\\ufffd"},
      {"asiri uzun bicim", "\xc0\x80", "\\ufffd\\ufffd"},
      {"UTF-8 ile yazilmis vekil", "\xed\xa0\x80", "\\ufffd\\ufffd\\ufffd"},
      {"U+10FFFF ustu", "\xf4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
      {"U+10FFFF gecerli", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"U+FFFD oldugu gibi", "\xef\xbf\xbd", "\xef\xbf\xbd"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(jsonMetin(d.girdi), "\"" + d.beklenen + "\"") << d.ad;
  }
}

// Plain bytes are passed over sixteen at a time: every byte, at every place
// within and around a block, is escaped as it is alone.
TEST(JsonMetin, EveryByteEscapesAnywhereAsItDoesAlone) {
  for (int b = 0; b < 256; ++b) {
    const std::string tek = jsonMetin(std::string(1, static_cast<char>(b)));
    const std::string kacis = tek.substr(1, tek.size() - 2);
    for (std::size_t yer = 0; yer < 33; ++yer) {
      std::string girdi(33, 'a');
      girdi[yer] = static_cast<char>(b);
      const std::string beklenen =
          "\"" + std::string(yer, 'a') + kacis + std::string(32 - yer, 'a') + "\"";
      ASSERT_EQ(jsonMetin(girdi), beklenen) << "byte " << b << " at " << yer;
    }
  }
}

TEST(JsonYaz, WritesAnObjectInItsOneForm) {
  struct Durum {
    const char* ad;
    JsonNesne nesne;
    std::string beklenen;
  };
  const Durum durumlar[] = {
      {"bos nesne", {}, "{}"},
      {"anahtarlar bayt sirasinda, bosluksuz",
       {{"yazici", std::string("Zebra")},
        {"ok", true},
        {"hedef", std::string("yazici")},
        {"bayt", std::int64_t{6}}},
       R"({"bayt":6,"hedef":"yazici","ok":true,"yazici":"Zebra"})"},
      {"buyuk harf kucukten once, alt cizgi harflerden once",
       {{"b", false}, {"a_b", true}, {"ab", true}, {"B", true}},
       R"({"B":true,"a_b":true,"ab":true,"b":false})"},
      {"UTF-8 anahtarlar ASCII harflerden sonra (baytlar isaretsiz)",
       {{"\xc3\xa7", true}, {"z", false}, {"a", true}},
       "{\"a\":true,\"z\":false,\"\xc3\xa7\":true}"},
      {"ayni anahtar iki kez: ilki kalir",
       {{"k", std::int64_t{1}}, {"a", true}, {"k", std::int64_t{2}}},
       R"({"a":true,"k":1})"},
      {"bos liste null degil", {{"yazicilar", std::vector<std::string>{}}}, R"({"yazicilar":[]})"},
      {"liste elemanlari kacisli",
       {{"l", std::vector<std::string>{"A&B", "", "\xc3\xa7"}}},
       "{\"l\":[\"A\\u0026B\",\"\",\"\xc3\xa7\"]}"},
      {"tam sayilar ondalik",
       {{"n", std::int64_t{-42}}, {"z", std::int64_t{0}}},
       R"({"n":-42,"z":0})"},
      {"en buyuk ve en kucuk tam sayi",
       {{"a", std::int64_t{INT64_MAX}}, {"b", std::int64_t{INT64_MIN}}},
       R"({"a":9223372036854775807,"b":-9223372036854775808})"},
      {"anahtar da kacisli", {{"<k>", std::string("v")}}, R"({"\u003ck\u003e":"v"})"},
      {"tek hata uyesi", {{"hata", std::string("zpl bos")}}, R"({"hata":"zpl bos"})"},
  };
  for (const auto& d : durumlar) {
    EXPECT_EQ(jsonYaz(d.nesne), d.beklenen) << d.ad;
  }
}

TEST(JsonYazici, WritesWhatTheObjectWouldAndRefusesKeysOutOfOrder) {
  std::string d = "onceki ";
  // The text already in d must survive, as the writer only appends. The first key needs escaping
  // and the later ones take the precomputed form with its leading comma.
  JsonYazici(d)
      .metin("<k>", "A&B")
      .liste("bos", {})
      .sayi("en_kucuk", INT64_MIN)
      .mantiksal("ok", true)
      .liste("yazicilar", {"Ofis Lazer", "\xc3\xa7"})
      .bitir();
  const JsonNesne ayni{{"<k>", std::string("A&B")},
                       {"bos", std::vector<std::string>{}},
                       {"en_kucuk", std::int64_t{INT64_MIN}},
                       {"ok", true},
                       {"yazicilar", std::vector<std::string>{"Ofis Lazer", "\xc3\xa7"}}};
  EXPECT_EQ(d, "onceki " + jsonYaz(ayni));

  // Which keys go in as they stand, and their text, is settled when the
  // agent is compiled; a long key is written through the escaper.
  static_assert(JsonAnahtari("son_guncelleme_kontrolu").yazilis() ==
                ",\"son_guncelleme_kontrolu\":");
  // The stored form adds four characters and must fit in 32, so a key may have at most 28; the
  // last one here has 33.
  static_assert(!JsonAnahtari("<k>").duz() && !JsonAnahtari("a\"b").duz() &&
                !JsonAnahtari("\\").duz() && !JsonAnahtari("\xc3\xa7").duz() &&
                !JsonAnahtari("\t").duz() &&
                !JsonAnahtari("a_key_too_long_for_the_short_form").duz());
  // Covers the commas on both paths: the second long key gets its comma separately, while c
  // carries one in its stored text.
  std::string uzun;
  JsonYazici(uzun)
      .sayi("a_key_too_long_for_the_short_form", 1)
      .sayi("b_key_too_long_for_the_short_form", 2)
      .sayi("c", 3)
      .bitir();
  EXPECT_EQ(uzun, jsonYaz(JsonNesne{{"a_key_too_long_for_the_short_form", std::int64_t{1}},
                                    {"b_key_too_long_for_the_short_form", std::int64_t{2}},
                                    {"c", std::int64_t{3}}}));

  // Keys in byte order only: an equal key or a smaller one is a fault of the caller.
  std::string e;
  JsonYazici y(e);
  y.metin("b", "x");
  // The order check throws before the previous key is replaced or anything is appended, so all
  // three refused keys are compared with b: the first is equal, a and B are smaller.
  EXPECT_THROW(y.metin("b", "y"), std::logic_error);
  EXPECT_THROW(y.sayi("a", 1), std::logic_error);
  EXPECT_THROW(y.mantiksal("B", true), std::logic_error);
}

TEST(JsonYazici, NestedObjectsAndListsOfObjectsKeepTheirOwnKeyOrder) {
  // An object inside an object and a list of objects, each with keys of its
  // own order: the inner writer's keys never count against the outer's.
  struct Oge {
    std::string ad;
    std::int64_t n;
  };
  struct Durum {
    const char* ad;
    std::vector<Oge> ogeler;
    std::string beklenen;
  };
  const Durum durumlar[] = {
      {"bos liste", {}, "{\"a\":{},\"b\":[],\"z\":1}"},
      {"bir oge", {{"x", 1}}, "{\"a\":{},\"b\":[{\"ad\":\"x\",\"n\":1}],\"z\":1}"},
      {"iki oge, kacisla",
       {{"<", -2}, {"y", 3}},
       "{\"a\":{},\"b\":[{\"ad\":\"\\u003c\",\"n\":-2},{\"ad\":\"y\",\"n\":3}],\"z\":1}"},
  };
  for (const Durum& d : durumlar) {
    std::string s;
    JsonYazici(s)
        .nesne("a", [](JsonYazici&) {})
        .nesneListesi("b", d.ogeler,
                      [](JsonYazici& j, const Oge& o) { j.metin("ad", o.ad).sayi("n", o.n); })
        .sayi("z", 1)
        .bitir();
    EXPECT_EQ(s, d.beklenen) << d.ad;
  }

  std::string ic;
  JsonYazici(ic)
      .metin("durum", "ok")
      .nesne("yazicidan",
             [](JsonYazici& j) {
               j.sayi("bekleyen_etiket", 0)
                   .liste("nedenler", {"kagit-bitti"})
                   .mantiksal("soruldu", true);
             })
      .bitir();
  EXPECT_EQ(ic,
            "{\"durum\":\"ok\",\"yazicidan\":{\"bekleyen_etiket\":0,\"nedenler\":[\"kagit-"
            "bitti\"],\"soruldu\":true}}");

  // Out of order inside the inner object throws there; after the inner
  // object the outer's order goes on from its own last key.
  std::string e;
  JsonYazici y(e);
  EXPECT_THROW(y.nesne("m", [](JsonYazici& j) { j.sayi("b", 1).sayi("a", 2); }), std::logic_error);
  std::string f;
  JsonYazici z(f);
  z.nesne("m", [](JsonYazici& j) { j.sayi("z", 1); });
  EXPECT_NO_THROW(z.sayi("n", 2));
  EXPECT_THROW(z.sayi("a", 3), std::logic_error);
}

}  // namespace
