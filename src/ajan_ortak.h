// What the unit's handler files share and nothing outside the unit uses: the
// reply helpers every handler writes with, and what the job and printer
// paths both say of a printer.
#pragma once

#include <string>
#include <string_view>

#include "http_mesaj.h"
#include "json_yazici.h"
#include "spooler.h"
#include "yaziciya_sor.h"

/// A CORS preflight is answered by the headers alone.
bool onUcus(http::Cevap& c, const http::Istek& i);

/// A JSON reply whose members `uyeler` writes, in key order, over the
/// connection's last body and into its memory.
template <class Uyeler>
void jsonCevap(http::Cevap& c, unsigned durum, Uyeler&& uyeler) {
  c.durum = durum;
  c.govde.clear();
  JsonYazici j(c.govde);
  uyeler(j);
  j.bitir();
  c.govde += '\n';
}

/// Writes the member "yazicidan": the printer's word `soz`.
void yazicidanYaz(JsonYazici& j, const YaziciSozu& soz);

/// What printer `ad` says, or why it was not asked.
YaziciSozu yaziciSozu(const std::string& ad, const spooler::Tablo& s, YaziciSorgulari& sorgular);
