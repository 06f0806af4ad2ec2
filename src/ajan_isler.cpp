// The jobs the print endpoints handed to the spooler ("/isler/<n>"): their
// state, their cancelling, and the end of a job whose "son_sure" ran out.

#include <cstdint>
#include <string>
#include <utility>

#include "ajan_isleyiciler.h"
#include "ajan_ortak.h"
#include "log.h"
#include "is_durumu.h"
#include "metin.h"
#include "yazici_windows.h"

// ---- Jobs ---------------------------------------------------------------

std::optional<spooler::DWORD> isNumarasi(std::string_view yol) {
  if (!yol.starts_with(islerOnEki)) return std::nullopt;
  std::string_view n = yol.substr(islerOnEki.size());
  if (n.empty() || n.size() > 10 || n[0] == '0') return std::nullopt;
  std::uint64_t deger = 0;
  for (char ch : n) {
    if (ch < '0' || ch > '9') return std::nullopt;
    deger = deger * 10 + static_cast<unsigned>(ch - '0');
  }
  if (deger > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<spooler::DWORD>(deger);
}

namespace {

/// The state of a job as the spooler shows it now, taken into its record.
struct IsHali {
  IsDurumu durum = IsDurumu::iptal;
  IsGorunumu gorunum;
};

/// What the spooler says of `is` now; a job this agent cancelled is "iptal"
/// without asking. Nothing, with the failing call's text in `*hata`, when
/// the spooler does not answer.
std::optional<IsHali> isHali(const spooler::Tablo& s, YazdirmaKaydi& kayit,
                             const IsDefteri::Kayit& is, std::string* hata) {
  if (is.iptalEdildi) return IsHali{};
  auto gorunum = isiSor(is.yazici, is.no, s, hata);
  if (!gorunum) return std::nullopt;
  const IsDurumu durum = isDurumu(gorunum->isBayraklari, gorunum->yaziciBayraklari,
                                  gorunum->yaziciNitelikleri, is.sonDurum, s.bitenIsleriTutar);
  kayit.isler.durumYaz(is.no, durum);
  return IsHali{durum, *gorunum};
}

/// The reply of "/isler/<n>": the job's record in the state `h`, with what
/// its printer says when it was asked (`soz`).
void isKaydiCevabi(http::Cevap& c, const IsDefteri::Kayit& is, const IsHali& h,
                   const YaziciSozu* soz = nullptr) {
  std::string_view ad = durumAdi(h.durum);
  std::vector<std::string> neden;
  if (h.durum == IsDurumu::iptal) {
    // A cancelled job needs no reason but that its time ran out.
    if (is.sureDoldu) neden.emplace_back("sure-doldu");
  } else if (h.durum != IsDurumu::gonderildi) {
    neden = nedenler(h.gorunum.isBayraklari.value_or(0), h.gorunum.yaziciBayraklari,
                     h.gorunum.yaziciNitelikleri);
  }
  // Sent, but the printer holds it unprinted: the word is of this moment
  // and is not kept as the job's state, for the label comes out once the
  // printer is seen to.
  if (soz && h.durum == IsDurumu::gonderildi && basmiyor(*soz)) {
    ad = "hata";
    neden = soz->nedenler;
  }
  jsonCevap(c, 200, [&](JsonYazici& j) {
    j.metin("durum", ad)
        .sayi("is", static_cast<std::int64_t>(is.no))
        .liste("nedenler", neden)
        .metin("yazici", is.yazici);
    if (soz) yazicidanYaz(j, *soz);
  });
}

/// Sent or cancelled: nothing is left to cancel.
bool bitmis(IsDurumu d) { return d == IsDurumu::gonderildi || d == IsDurumu::iptal; }

/// The log line of a cancel: path, origin, printer and outcome.
void iptalLogu(std::string_view yol, std::string_view kaynak, std::string_view yazici,
               std::string_view sonuc) {
  std::string satir = logSatirBasi(yol.size() + kaynak.size() + yazici.size() + sonuc.size() + 32);
  logAlaniEkle(satir, yol);
  satir += ' ';
  logAlaniEkle(satir, kaynak);
  satir += " -> ";
  logAlaniEkle(satir, yazici);
  satir += " iptal hata=";
  logKacisiEkle(satir, sonuc);
  logSatirYaz(std::move(satir));
}

/// The log line of a job whose "son_sure" ran out: its number, its printer
/// and whether it was cancelled; `red` is the failing call's text when not.
void sureDolduLogu(const IsDefteri::Kayit& is, const std::string* red) {
  std::string satir = logSatirBasi(is.yazici.size() + (red ? red->size() : 0) + 48);
  satir += "son sure doldu: is ";
  ondalik::ekle(satir, is.no);
  satir += " (";
  logKacisiEkle(satir, is.yazici);
  if (red) {
    satir += ") iptal edilemedi: ";
    logKacisiEkle(satir, *red);
  } else {
    satir += ") iptal edildi";
  }
  logSatirYaz(std::move(satir));
}

void isiIptalCevabi(const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
                    const http::Istek& i, const IsDefteri::Kayit& is) {
  std::string hata;
  auto h = isHali(s, kayit, is, &hata);
  if (!h) return hataCevabi(c, 500, hata);
  if (!bitmis(h->durum)) {
    const std::string* kaynak = i.baslik("Origin");
    const std::string_view k = kaynak ? std::string_view(*kaynak) : std::string_view();
    if (auto red = isiIptalEt(is.yazici, is.no, s)) {
      iptalLogu(i.yol, k, is.yazici, *red);
      // It may have gone out, or been cancelled, while we asked.
      h = isHali(s, kayit, is, &hata);
      if (!h || !bitmis(h->durum)) return hataCevabi(c, 500, *red);
    } else {
      iptalLogu(i.yol, k, is.yazici, "<nil>");
      kayit.isler.iptalYaz(is.sira, false);
      if (is.sonSure && kayit.zamanlayici) kayit.zamanlayici->iptal(is.sira);
      h = IsHali{};
    }
  }
  if (h->durum == IsDurumu::gonderildi) return hataCevabi(c, 409, "is zaten gonderildi");
  isKaydiCevabi(c, kayit.isler.siraIle(is.sira).value_or(is), *h);
}

void isDurumuCevabi(const spooler::Tablo& s, YazdirmaKaydi& kayit, http::Cevap& c,
                    const http::Istek& i) {
  // Only the agent's own jobs: never another program's or user's.
  const auto no = isNumarasi(i.yol);
  const auto is = no ? kayit.isler.bul(*no) : std::nullopt;
  if (!is) {
    hataCevabi(c, 404, "is bulunamadi");
    return;
  }
  if (i.yontem == "DELETE") return isiIptalCevabi(s, kayit, c, i, *is);
  std::string hata;
  const auto h = isHali(s, kayit, *is, &hata);
  if (!h) {
    hataCevabi(c, 500, hata);
    return;
  }
  std::optional<YaziciSozu> soz;
  if (yaziciyaSorulsun(i.sorgu)) soz = yaziciSozu(is->yazici, s, kayit.sorgular);
  isKaydiCevabi(c, *is, *h, soz ? &*soz : nullptr);
}

/// A printer's entry of "/yazicilar"; `secilen`: it is the one a print

}  // namespace

http::Rota isRotasi(const spooler::Tablo& s, YazdirmaKaydi& kayit) {
  const spooler::Tablo* tablo = &s;
  YazdirmaKaydi* k = &kayit;
  return http::Rota{yazdirOnKontrol, 0, [tablo, k](http::Cevap& c, const http::Istek& i) {
                      isDurumuCevabi(*tablo, *k, c, i);
                    }};
}

void sureDoldu(const spooler::Tablo& s, YazdirmaKaydi& kayit, std::uint64_t sira) {
  // Gone from the list meanwhile: its place went to a newer job.
  const auto is = kayit.isler.siraIle(sira);
  if (!is) return;
  std::string hata;
  const auto h = isHali(s, kayit, *is, &hata);
  if (h && (bitmis(h->durum) || h->durum == IsDurumu::bilinmiyor)) return;
  if (h) {
    auto red = isiIptalEt(is->yazici, is->no, s);
    if (!red) {
      kayit.isler.iptalYaz(sira, true);
      return sureDolduLogu(*is, nullptr);
    }
    hata = std::move(*red);
  }
  // Left as it is: the timer runs once, and the page still sees the job's state.
  sureDolduLogu(*is, &hata);
}

bool yaziciyaSorulsun(std::string_view sorgu) {
  while (!sorgu.empty()) {
    const std::size_t ve = sorgu.find('&');
    if (sorgu.substr(0, ve) == "yaziciya-sor=1") return true;
    if (ve == std::string_view::npos) break;
    sorgu.remove_prefix(ve + 1);
  }
  return false;
}
