// The session through one connection without a listener: what a client's
// bytes make the front answer, and when a handler runs at all.
#include "http_oturum.h"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "http_sunucu.h"
#include "tek_baglanti.h"

namespace http {
namespace {

namespace asio = boost::asio;
namespace bhttp = boost::beast::http;

// Builds a request head with its closing blank line, so a caller appends the body right after the
// result. `ek` must hold whole field lines, each with its own "\r\n"; a missing one would join the
// next line or swallow the blank line. With HTTP/1.1 and no Connection field, the connection stays
// open by default.
std::string istek(std::string_view yontem, std::string_view hedef, std::string_view ek = "") {
  return std::string(yontem) + " " + std::string(hedef) + " HTTP/1.1\r\nHost: a\r\n" +
         std::string(ek) + "\r\n";
}

/// The replies in `cikti`, parsed one after another; HEAD requests are not used here.
std::vector<bhttp::response<bhttp::string_body>> yanitlar(std::string_view cikti) {
  std::vector<bhttp::response<bhttp::string_body>> v;
  while (!cikti.empty()) {
    // Each reply needs a parser of its own, as a parser stops at the end of one message. What it
    // did not take stays in `cikti` for the next round.
    bhttp::response_parser<bhttp::string_body> p;
    p.body_limit(boost::none);
    boost::system::error_code ec;
    while (!p.is_done() && !ec && !cikti.empty())
      cikti.remove_prefix(p.put(asio::buffer(cikti), ec));
    // A reply that is cut short or malformed ends the list and is not returned, so the callers'
    // checks on the size notice it.
    if (!p.is_done()) break;
    // Interim replies such as "100 Continue" are parsed but left out; a test that cares about them
    // has to search the raw bytes.
    if (p.get().result_int() >= 200) v.push_back(p.release());
  }
  return v;
}

// ---- One connection without a listener ---------------------------------------------

TEST(TekBaglanti, AnswersPipelinedRequestsInOrderUntilOneFails) {
  // Six requests go out in one piece and five replies are due. The malformed fifth gets a 400 that
  // ends the connection, so the valid GET behind it must stay unanswered.
  Yonlendirici y;
  y.ekle("/r",
         Rota{nullptr, 100, [](Cevap& c, const Istek& i) { c.govde = i.yontem + " " + i.govde; }});
  // The three bytes "abc" belong to the POST through its Content-Length; if they were left in the
  // buffer, the HEAD request would start with them and fail.
  const std::string girdi = istek("GET", "/r") + istek("POST", "/r", "Content-Length: 3\r\n") +
                            "abc" + istek("HEAD", "/r") + istek("GET", "//r?q") + "BOZUK\r\n\r\n" +
                            istek("GET", "/r");
  const std::string cikti = tekBaglantiyiIsle(y, girdi);

  struct Beklenen {
    bool head;
    unsigned durum;
    std::string govde;
    std::string konum;
  } const beklenenler[] = {
      {false, 200, "GET ", ""}, {false, 200, "POST abc", ""},        {true, 200, "", ""},
      {false, 301, "", "/r?q"}, {false, 400, "400 Bad Request", ""},  // and nothing after it
  };
  // The replies lie in one contiguous buffer that outlives each parser: a parser consumes its own
  // reply, and the next one starts at the first byte left.
  boost::beast::flat_buffer tampon;
  auto yer = tampon.prepare(cikti.size());
  std::memcpy(yer.data(), cikti.data(), cikti.size());
  tampon.commit(cikti.size());
  for (const auto& b : beklenenler) {
    bhttp::response_parser<bhttp::string_body> p;
    // A reply to HEAD announces the length a GET would have, here 5 for "HEAD ", but carries no
    // body. Without the skip the parser would take the first five bytes of the 301 as that body.
    p.skip(b.head);
    boost::system::error_code ec;
    while (!p.is_done() && !ec) tampon.consume(p.put(tampon.data(), ec));
    ASSERT_FALSE(ec) << b.durum << ": " << ec.message();
    EXPECT_EQ(p.get().result_int(), b.durum);
    // The redirect is checked by its status and Location alone; its body is left open.
    if (b.durum != 301) {
      EXPECT_EQ(p.get().body(), b.govde);
    }
    // An absent field reads as empty, so the rows with an empty `konum` also check that no
    // Location was sent.
    EXPECT_EQ(p.get()[bhttp::field::location], b.konum);
  }
  // Bytes left here would mean that the request after the malformed one was answered.
  EXPECT_EQ(tampon.size(), 0u);
}

TEST(TekBaglanti, EachRequestOnAConnectionSeesOnlyItsOwnFieldsAndStartsAFreshReply) {
  // A connection's request and reply are kept from one request to the next
  // (their memory is reused): nothing of one may show in the next.
  Yonlendirici y;
  // The handler echoes the method, the query and each field it sees, so anything left over from an
  // earlier request appears in the reply's body.
  y.ekle("/r", Rota{nullptr, 0, [](Cevap& c, const Istek& i) {
                      c.govde = i.yontem + " ?" + i.sorgu;
                      for (const auto& [ad, deger] : i.basliklar) c.govde += "|" + ad + "=" + deger;
                      // Just the first request carries X-Ilk. The later ones leave the status and
                      // fields untouched, so their replies show what a handler is given to start
                      // with.
                      if (i.baslik("X-Ilk")) {
                        c.durum = 201;
                        c.baslikKoy("X-Yalniz-Ilk", "1");
                      }
                    }});
  // The first request has the most fields and the longest texts. The shorter ones after it would
  // expose a field or the tail of a string that was not cleared when the memory was reused.
  const auto v = yanitlar(tekBaglantiyiIsle(
      y,
      istek("GET", "/r?a=1", "X-Ilk: evet\r\nX-Uzun-Bir-Alan-Adi: uzun-bir-deger-ki-sigmaz\r\n") +
          istek("POST", "/r") + istek("GET", "/r?b")));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0].result_int(), 201);
  EXPECT_EQ(v[0].body(), "GET ?a=1|Host=a|X-Ilk=evet|X-Uzun-Bir-Alan-Adi=uzun-bir-deger-ki-sigmaz");
  EXPECT_EQ(v[0]["X-Yalniz-Ilk"], "1");
  for (std::size_t i = 1; i < 3; ++i) {
    EXPECT_EQ(v[i].result_int(), 200);
    EXPECT_EQ(v[i].count("X-Yalniz-Ilk"), 0u);
  }
  EXPECT_EQ(v[1].body(), "POST ?|Host=a");
  EXPECT_EQ(v[2].body(), "GET ?b|Host=a");
}

// Compares raw bytes, not parsed replies, because the order of fields, the trimming of values and
// the absence of a length are part of what is checked.
TEST(TekBaglanti, RepliesAreWrittenAsTheHandlerGaveThem) {
  // The query picks the entry by its index: "/c?3" answers with the one of status 299. New entries
  // go at the end, or the numbers in the requests below shift.
  const Cevap cevaplar[] = {
      {200, {{"Content-Type", "application/json"}, {"X-A", " \tbir  "}, {"x-a", "iki"}}, "{}\n"},
      {204, {{"Access-Control-Allow-Origin", "http://localhost:3001"}}, "dropped"},
      {304, {}, "dropped"},
      {299, {}, "unnamed status"},
      {1000, {}, "out of range"},
      {404,
       {{"Content-Length", "99"},
        {"Transfer-Encoding", "chunked"},
        {"connection", "keep-alive"},
        {"Y", ""}},
       "framing is the server's"},
  };
  Yonlendirici y;
  y.ekle("/c", [&](Cevap& c, const Istek& i) { c = cevaplar[std::stoul(i.sorgu)]; });
  // Each pair is a request and the exact bytes due for it. The value " \tbir  " goes out trimmed,
  // 204 and 304 lose body and length, and status 1000 becomes 500 with its body kept. The
  // handler's own Content-Length of 99, Transfer-Encoding and connection fields are replaced by
  // the real length, 23. HTTP/1.0 replies say keep-alive outright, since that version closes by
  // default.
  const std::pair<std::string, std::string> durumlar[] = {
      {"GET /c?0 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: "
       "iki\r\nContent-Length: 3\r\n\r\n{}\n"},
      {"HEAD /c?0 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: "
       "iki\r\nContent-Length: 3\r\n\r\n"},
      {"GET /c?1 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: http://localhost:3001\r\n\r\n"},
      {"GET /c?3 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 299 <unknown-status>\r\nContent-Length: 14\r\n\r\nunnamed status"},
      {"GET /c?4 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 500 Internal Server Error\r\nContent-Length: 12\r\n\r\nout of range"},
      {"GET /c?5 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 404 Not Found\r\nY: \r\nContent-Length: 23\r\n\r\nframing is the server's"},
      {"GET /c?2 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 304 Not Modified\r\nConnection: keep-alive\r\n\r\n"},
      {"GET /c?3 HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
       "HTTP/1.0 299 <unknown-status>\r\nConnection: keep-alive\r\nContent-Length: "
       "14\r\n\r\nunnamed status"},
      {"GET /c?0 HTTP/1.1\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\nConnection: "
       "close\r\n"
       "Content-Length: 3\r\n\r\n{}\n"},
      {"GET /c?0 HTTP/1.1\r\n\r\n", ""},  // after a closing reply nothing is answered
  };
  // The requests are joined into one pipeline, so the single comparison also covers the order of
  // the replies and the silence after the one that closes. The pair with "Connection: close"
  // therefore has to stay next to last.
  std::string girdi, beklenen;
  for (const auto& [istek, yanit] : durumlar) {
    girdi += istek;
    beklenen += yanit;
  }
  EXPECT_EQ(tekBaglantiyiIsle(y, girdi), beklenen);
  // A malformed request gets the server's own reply and the connection's end.
  EXPECT_EQ(
      tekBaglantiyiIsle(y, "GET /c?0 HTTP/1.0\r\nConnection: keep-alive\r\n\r\nBOZUK\r\n\r\n"),
      "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\nX-A: bir\r\nx-a: iki\r\n"
      "Connection: keep-alive\r\nContent-Length: 3\r\n\r\n{}\n"
      "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n"
      "Content-Length: 15\r\n\r\n400 Bad Request");
}

TEST(TekBaglanti, ServesAnInputBeyondTheSocketBuffer) {
  // The body is read while the rest of it is still being sent.
  Yonlendirici y;
  // The limit of 8 MiB lies above the 3 MiB sent, so the body arrives whole and the handler can
  // report its full size, 3145728.
  y.ekle("/boy", Rota{nullptr, 8 << 20,
                      [](Cevap& c, const Istek& i) { c.govde = std::to_string(i.govde.size()); }});
  const std::size_t boy = 3 << 20;
  const std::string cikti = tekBaglantiyiIsle(
      y, istek("POST", "/boy", "Content-Length: " + std::to_string(boy) + "\r\n") +
             std::string(boy, 'x'));
  bhttp::response_parser<bhttp::string_body> p;
  boost::system::error_code ec;
  std::string_view kalan = cikti;
  while (!p.is_done() && !ec && !kalan.empty()) kalan.remove_prefix(p.put(asio::buffer(kalan), ec));
  // Two different failures: an error means that the reply is malformed, while a parser that is not
  // done means that the output ended too early.
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(p.is_done()) << cikti;
  EXPECT_EQ(p.get().body(), std::to_string(boy));
  EXPECT_TRUE(kalan.empty());
}

// Each case sends one request to /p and then a GET to /r. The status tells how the framing was
// judged, the counter whether the handler ran, and the second reply whether the connection was
// kept.
TEST(TekBaglanti, OnlyARequestThatFramedCorrectlyReachesItsHandler) {
  // Counts calls of the /p handler alone; the GET that follows each case has a route of its own
  // and leaves the count as it is.
  std::atomic<int> cagri{0};
  Yonlendirici y;
  y.ekle("/p", Rota{nullptr, 1000, [&](Cevap& c, const Istek& i) {
                      ++cagri;
                      c.govde = "[" + i.govde + "]";
                    }});
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "rota"; });
  SunucuAyarlari ayarlar;
  // This one limit bounds the request header and the framing of a chunked body. It has to stay
  // above the size of the heads used here and below the 4000 bytes of the long extension and
  // trailer, or those cases no longer reach the check they are for.
  ayarlar.baslikSiniri = 1024;
  const std::string uzunUzanti(4000, 'a');
  const std::string uzunSon = "X: " + std::string(4000, 'b') + "\r\n";
  struct Durum {
    const char* ad;
    std::string girdi;  // one request; a GET /r follows it on the connection
    unsigned durum;     // the first reply's status
    std::string govde;  // the first reply's body when it is 200
    bool ikinci;        // the GET /r after it is answered
  } const durumlar[] = {
      {"gzip alone", istek("POST", "/p", "Transfer-Encoding: gzip\r\n") + "abc", 400, "", false},
      {"chunked not last",
       istek("POST", "/p", "Transfer-Encoding: chunked, gzip\r\n") + "3\r\nabc\r\n0\r\n\r\n", 400,
       "", false},
      {"chunked twice",
       istek("POST", "/p", "Transfer-Encoding: chunked, chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n",
       400, "", false},
      {"chunked twice in two fields",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") +
           "3\r\nabc\r\n0\r\n\r\n",
       400, "", false},
      {"empty coding", istek("POST", "/p", "Transfer-Encoding: \r\n") + "abc", 400, "", false},
      {"unknown coding before chunked",
       istek("POST", "/p", "Transfer-Encoding: gzip, chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n", 501,
       "", false},
      {"unknown coding in a field before",
       istek("POST", "/p", "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n") +
           "3\r\nabc\r\n0\r\n\r\n",
       501, "", false},
      {"chunked with a length",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n") +
           "3\r\nabc\r\n0\r\n\r\n",
       400, "", false},
      {"length with chunked",
       istek("POST", "/p", "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n") +
           "3\r\nabc\r\n0\r\n\r\n",
       400, "", false},
      {"length listed twice", istek("POST", "/p", "Content-Length: 3, 3\r\n") + "abc", 400, "",
       false},
      {"length sent twice",
       istek("POST", "/p", "Content-Length: 3\r\nContent-Length: 3\r\n") + "abc", 400, "", false},
      {"lengths that differ",
       istek("POST", "/p", "Content-Length: 3\r\nContent-Length: 4\r\n") + "abcd", 400, "", false},
      {"signed length", istek("POST", "/p", "Content-Length: +3\r\n") + "abc", 400, "", false},
      {"bad chunk size",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "zz\r\nabc\r\n0\r\n\r\n", 400, "",
       false},
      {"chunk longer than its size",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3\r\nabcd\r\n0\r\n\r\n", 400, "",
       false},
      {"chunk without its line end",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3\r\nabc0\r\n\r\n", 400, "", false},
      {"length in the trailer",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") +
           "3\r\nabc\r\n0\r\nContent-Length: 3\r\n\r\n",
       400, "", false},
      {"a first chunk whole, then a bad one",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\nq\r\n", 400, "", false},
      {"extension beyond the limit",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3;x=" + uzunUzanti +
           "\r\nabc\r\n0\r\n\r\n",
       400, "", false},
      {"extension without end",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3;x=" + uzunUzanti, 400, "", false},
      {"trailer beyond the limit",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n" + uzunSon +
           "\r\n",
       400, "", false},
      {"body cut by the end of the connection",
       istek("POST", "/p", "Content-Length: 900\r\n") + "abc", 400, "", false},
      // Framed correctly: answered, and the connection goes on.
      {"chunked with extension and trailer",
       istek("POST", "/p", "Transfer-Encoding: chunked\r\n") +
           "3;a=b\r\nabc\r\n1\r\nd\r\n0\r\nX-Son: 1\r\n\r\n",
       200, "[abcd]", true},
      {"chunked in capitals",
       istek("POST", "/p", "Transfer-Encoding: CHUNKED\r\n") + "3\r\nabc\r\n0\r\n\r\n", 200,
       "[abc]", true},
      {"length", istek("POST", "/p", "Content-Length: 3\r\n") + "abc", 200, "[abc]", true},
      // HTTP/1.0 has no chunked framing of its own: answered, then closed.
      {"HTTP/1.0 chunked",
       "POST /p HTTP/1.0\r\nConnection: keep-alive\r\nTransfer-Encoding: "
       "chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       200, "[abc]", false},
  };
  for (const auto& d : durumlar) {
    // The counter is shared by all cases, so it starts again from zero for each.
    cagri = 0;
    // The GET's bytes follow directly, so a request that is not complete takes them as its own.
    // With a length of 900, "abc" and the 28 bytes of the GET make 31; then the client's sending
    // ends, and the cut body gives 400.
    const auto v = yanitlar(tekBaglantiyiIsle(y, d.girdi + istek("GET", "/r"), ayarlar));
    ASSERT_FALSE(v.empty()) << d.ad;
    EXPECT_EQ(v[0].result_int(), d.durum) << d.ad;
    if (d.durum == 200) {
      EXPECT_EQ(v[0].body(), d.govde) << d.ad;
      EXPECT_EQ(cagri, 1) << d.ad;
    } else {
      // Data may already have been read when the framing breaks, as with a whole first chunk
      // before a bad one. The handler must still not run, for it could have acted on half a
      // request.
      EXPECT_EQ(cagri, 0) << d.ad << ": the handler ran on a request that did not frame";
    }
    // What the reply says about the connection must agree with what the server then does, which
    // the count of replies checks next.
    EXPECT_EQ(v[0].keep_alive(), d.ikinci) << d.ad;
    EXPECT_EQ(v.size(), d.ikinci ? 2u : 1u) << d.ad;
  }
}

TEST(TekBaglanti, ARefusedRequestIsAnsweredWithoutItsBody) {
  std::atomic<int> cagri{0};
  Yonlendirici y;
  // The route's header step: returning true means that the reply it set is final, and false lets
  // the request go on to its body and handler.
  y.ekle("/p", Rota{[](Cevap& c, const Istek& i) {
                      if (!i.baslik("X-Reddet")) return false;
                      c.durum = 403;
                      return true;
                    },
                    1000, [&](Cevap&, const Istek&) { ++cagri; }});
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "rota"; });
  // Refused at the header: the body's framing is never looked at, so even a
  // malformed one gets the refusal; a small announced rest is dropped and
  // the connection kept, an unknown one ends it.
  const std::pair<std::string, bool> durumlar[] = {
      {istek("POST", "/p", "X-Reddet: 1\r\nContent-Length: 5\r\n") + "abcde", true},
      {istek("POST", "/p", "X-Reddet: 1\r\nTransfer-Encoding: chunked\r\n") + "zz\r\n", false},
      {istek("POST", "/p", "X-Reddet: 1\r\nContent-Length: 5\r\nExpect: 100-continue\r\n"), false},
  };
  // The five announced bytes are within the 64 KiB that may be dropped, so the GET after them is
  // found and answered. A chunked body announces no length, and a client that expects "100
  // Continue" may not have sent its body, so neither leaves a known place where the next request
  // starts.
  for (const auto& [girdi, surer] : durumlar) {
    const std::string cikti = tekBaglantiyiIsle(y, girdi + istek("GET", "/r"));
    const auto v = yanitlar(cikti);
    ASSERT_FALSE(v.empty()) << girdi;
    EXPECT_EQ(v[0].result_int(), 403u) << girdi;
    EXPECT_EQ(v.size(), surer ? 2u : 1u) << girdi;
    // Searched in the raw output because `yanitlar` leaves out interim replies. Such a line would
    // invite the client to send a body that has already been refused.
    EXPECT_EQ(cikti.find("100 Continue"), std::string::npos) << girdi;
  }
  // Not reset between the cases, so this covers all three.
  EXPECT_EQ(cagri, 0);
}

TEST(TekBaglanti, AHandlerThatThrowsIsLoggedAndAnswered500) {
  Yonlendirici y;
  // The line break in the message is deliberate: the log takes one line per report, so it must
  // arrive escaped.
  y.ekle("/atar", [](Cevap&, const Istek&) { throw std::runtime_error("bozuk\nsatir"); });
  std::vector<std::string> satirlar;
  SunucuAyarlari ayarlar;
  // The text is copied because the view points into a string that lives only for the call. No lock
  // is needed, as the handler runs on the thread of the test.
  ayarlar.gunluk = [&](std::string_view s) { satirlar.emplace_back(s); };
  const auto v =
      yanitlar(tekBaglantiyiIsle(y, istek("GET", "/atar") + istek("GET", "/atar"), ayarlar));
  // Two requests were sent, but the 500 ends the connection, so the second is neither answered nor
  // logged.
  ASSERT_EQ(v.size(), 1u);
  EXPECT_EQ(v[0].result_int(), 500u);
  EXPECT_FALSE(v[0].keep_alive());
  ASSERT_EQ(satirlar.size(), 1u);
  EXPECT_EQ(satirlar[0], "isleyici hatasi: bozuk\\nsatir");
}

TEST(TekBaglanti, ABodyBeyondItsLimitIsCut) {
  Yonlendirici y;
  // Only four bytes are kept. A cut body is no error here: the handler runs on what was kept, and
  // the reply shows it.
  y.ekle("/p", Rota{nullptr, 4, [](Cevap& c, const Istek& i) { c.govde = i.govde; }});
  y.ekle("/r", [](Cevap& c, const Istek&) { c.govde = "rota"; });
  // Beyond what is dropped after the limit: cut, answered, and the connection ends.
  const std::string uzun(200 * 1024, 'x');
  // The 204800 bytes exceed the limit of 4 plus the 65536 that may be dropped, and the two forms
  // get there differently. The announced length shows this at once, so nothing past the fourth
  // byte is taken as body; the chunked one has to be read and dropped until the allowance is used
  // up. Its size line is hexadecimal: 32000 is 204800.
  for (const std::string& girdi :
       {istek("POST", "/p", "Content-Length: " + std::to_string(uzun.size()) + "\r\n") + uzun,
        istek("POST", "/p", "Transfer-Encoding: chunked\r\n") + "32000\r\n" + uzun +
            "\r\n0\r\n\r\n"}) {
    const auto v = yanitlar(tekBaglantiyiIsle(y, girdi + istek("GET", "/r")));
    // The GET sits behind the unread part of the body, so it must not be found, let alone
    // answered.
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0].result_int(), 200u);
    EXPECT_EQ(v[0].body(), "xxxx");
    EXPECT_FALSE(v[0].keep_alive());
  }
}

}  // namespace
}  // namespace http
