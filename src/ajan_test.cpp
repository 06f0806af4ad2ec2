#include "ajan.h"

#include <gtest/gtest.h>

TEST(HostReddet, OnlyTheAgentsOwnAddressesPass) {
  struct Durum {
    const char* host;  // null: no Host header
    bool reddedilir;
  } durumlar[] = {
      {nullptr, false},           {"127.0.0.1:9110", false}, {"localhost:9110", false},
      {"LocalHost:9110", false},  {"evil.example:9110", true}, {"localhost", true},
      {"127.0.0.1", true},        {"127.0.0.1:80", true},    {"localhost.evil.example:9110", true},
      {"", true},                 {"[::1]:9110", true},
  };
  for (const Durum& d : durumlar) {
    http::Istek i;
    i.yontem = "GET";
    i.yol = "/saglik";
    if (d.host) i.basliklar.emplace_back("Host", d.host);
    i.basliklar.emplace_back("Origin", "http://localhost:3001");
    http::Cevap c;
    EXPECT_EQ(hostReddet(c, i), d.reddedilir) << (d.host ? d.host : "(none)");
    if (d.reddedilir) {
      EXPECT_EQ(c.durum, 403u);
      ASSERT_NE(c.baslik("Access-Control-Allow-Origin"), nullptr);
      EXPECT_EQ(*c.baslik("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(c.govde, "{\"hata\":\"izin verilmeyen Host basligi\"}\n");
    }
  }
}
