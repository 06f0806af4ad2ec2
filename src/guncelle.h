// The update status line, the removal of an update's side
// files, version comparison, and the update attempt and loop.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ---- Update status line -----------------------------------------------------

/// Sets the status line to "YYYY-MM-DD HH:MM <metin>" and logs "guncelleme: <metin>".
void kontrolYaz(std::string_view metin);
/// The current status line; "henuz yok" before the first write.
std::string sonKontrol();

// ---- Side files -------------------------------------------------------------

/// Removes the ".eski" and ".yeni" files beside the running executable;
/// failures are ignored. Does nothing while another copy owns the log.
void eskiyiTemizle();

// ---- Version comparison, update attempt and loop ----------------------------

/// Is the dotted version `aday` newer than `referans`? Both are trimmed of
/// Unicode white space and cut at every "."; components are compared as
/// signed 64-bit numbers (saturated), anything that is not a number counts
/// as 0, and a missing component counts as 0.
bool dahaYeni(std::string_view aday, std::string_view referans);

/// The choices of one update attempt that tests replace;
/// `guncellemeSecenekleri` gives the build's own.
struct GuncellemeSecenekleri {
  /// Time limit over the whole version request (and the signature's).
  std::chrono::milliseconds surumSiniri;
  /// Time limit over the whole download of the program.
  std::chrono::milliseconds indirmeSiniri;
  /// The agent's version: the reference of the comparison and part of two texts.
  std::string surum;
  /// Public key (PEM) the download must be signed with; empty: ask the
  /// server nothing and never replace.
  std::string anahtar;
  /// Writes the attempt's one status text.
  std::function<void(std::string_view metin)> durumYaz;
  /// The two steps of the swap and the undoing of the first, as
  /// platform::calisaniKenaraKoy, yeniyiYerlestir and kenaraKoymayiGeriAl.
  std::function<bool(const std::string& exe, const std::string& eski, std::string* hata)> kenaraKoy;
  std::function<bool(const std::string& yeni, const std::string& exe, std::string* hata)> yerlestir;
  std::function<void(const std::string& exe, const std::string& eski)> geriAl;
};

/// The build's own choices: 30 s and 300 s, ayarlar::surum,
/// ayarlar::guncellemeAnahtari, kontrolYaz and the system's swap.
GuncellemeSecenekleri guncellemeSecenekleri();

/// One update attempt: unless the build has no usable key (then it asks the
/// server nothing), reads "surum.txt" under `adres` (which ends with "/"),
/// and when the version there is newer downloads this system's program,
/// tests it (size, kind, signature for that version) and swaps it in at
/// `exeYolu`, keeping the running build at `exeYolu` + ".eski". Writes
/// exactly one status text.
/// True only when the new build is in place; the caller must restart.
bool guncelle(const std::string& exeYolu, const std::string& adres);
bool guncelle(const std::string& exeYolu, const std::string& adres, const GuncellemeSecenekleri& s);

/// The update base address: the production origin and "/mes/ajan/".
std::string guncellemeAdresi();

/// What the update loop needs from the world; tests replace each part.
struct DonguOrtami {
  std::function<std::string(const char* ad)> ortam;
  /// Sets an environment variable of the process, as platform::ortamKoy.
  std::function<void(const char* ad, const std::string& deger)> ortamKoy;
  std::function<void(std::chrono::seconds sure)> uyu;
  std::function<std::optional<std::string>()> exeYolu;
  std::function<bool(const std::string& exeYolu, const std::string& adres)> dene;
  /// Starts the program at `yol` as platform::programBaslat; false with the
  /// system's reason in `hata` when it could not be started.
  std::function<bool(const std::string& yol, std::string* hata)> baslat;
  /// Does an agent answer "/saglik" on the agent's port within `sure`?
  std::function<bool(std::chrono::seconds sure)> cevapBekle;
  /// Ends the program `baslat` started last, if it still runs.
  std::function<void()> halefiDurdur;
  /// Puts the previous build back as platform::oncekiniGeriKoy does with
  /// the exe path and its ".eski" and ".bozuk" paths.
  std::function<bool(const std::string& exeYolu, std::string* hata)> geriKoy;
  /// Ends the process; the real one never returns.
  std::function<void(int kod)> bitir;
};

/// The real world: the environment, plain sleeps, `guncelle` and the
/// platform. `yokla` is the start-up's single-copy probe: does an agent
/// answer "/saglik" on the agent's port within `sinir`?
DonguOrtami gercekDonguOrtami(std::function<bool(std::chrono::milliseconds sinir)> yokla);

/// Wait before the first attempt, and between the end of one attempt and
/// the start of the next.
inline constexpr std::chrono::seconds ilkBekleme{60};
inline constexpr std::chrono::seconds denemeAraligi{6 * 60 * 60};
/// The exit code that tells a supervisor the executable was replaced.
inline constexpr int cikisGuncellendi = 3;
/// How long a successor has, from its start, to answer "/saglik".
inline constexpr std::chrono::seconds halefSuresi{10};
/// Set to "1" in the environment of a previous build that an update put
/// back: its first attempt then waits a whole period, so that a broken
/// release does not restart the agent every minute.
inline constexpr const char* geriKonduDegiskeni = "TVR_GERI_KONDU";

/// The update task. Returns at once, after the status "kapali", when
/// TVR_GUNCELLEME is exactly "0"; otherwise tries 60 s after it begins and
/// then 6 h after each attempt ends. After a successful attempt it calls
/// `sunucuyuKapat`, starts the new build unless TVR_BEKCI is exactly "1",
/// and ends the process with exit code 3. A new build that cannot be
/// started, or does not answer "/saglik" within 10 s of its start, is ended
/// and moved aside to ".bozuk", the previous build is put back and started
/// in its place (its first attempt 6 h after its start), and one log line
/// says why, before that exit.
void guncellemeDongusu(std::function<void()> sunucuyuKapat, const DonguOrtami& o);
