// The update status line and the removal of an update's side files.
#include "guncelle.h"

#include <mutex>
#include <optional>

#include "log.h"
#include "platform.h"

namespace {

std::mutex durumKilidi;
std::string sonKontrolMetni = "henuz yok";

}  // namespace

void kontrolYaz(std::string_view metin) {
  {
    std::lock_guard<std::mutex> k(durumKilidi);
    sonKontrolMetni = yerelZamanBicimle("%Y-%m-%d %H:%M ", std::time(nullptr));
    sonKontrolMetni.append(metin);
  }
  std::string mesaj = "guncelleme: ";
  mesaj.append(metin);
  logYaz(mesaj);
}

std::string sonKontrol() {
  std::lock_guard<std::mutex> k(durumKilidi);
  return sonKontrolMetni;
}

void eskiyiTemizle() {
  // A copy that starts beside a running agent must not take that agent's
  // download in progress away; the owner of the log is the running agent.
  if (logBaskaKopyada()) return;
  std::optional<std::string> exe = platform::calisanExeYolu();
  if (!exe) return;
  platform::dosyaSil(*exe + ".eski");
  platform::dosyaSil(*exe + ".yeni");
}
