// The file an update downloads into, and what a program of this system looks
// like: the download is streamed to disk, never held whole in memory, and
// read back from disk for its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace indirme {

/// Name of this system's program on the update server.
extern const char* const sunucuDosyasi;

/// The bytes every program of this system begins with ("MZ", or ELF's magic).
extern const std::string_view programBasi;

/// A download's file, open for reading and writing; closed on destruction.
class Dosya {
 public:
  /// Creates `yol`, or empties it if it exists. On Windows an ordinary file;
  /// on Linux executable (0755), so that the successor can run. On failure
  /// `hata` holds the system's reason with the path.
  static std::optional<Dosya> olustur(const std::string& yol, std::string* hata);
  Dosya(Dosya&& o) noexcept;
  Dosya& operator=(Dosya&& o) noexcept;
  ~Dosya();
  /// Appends all of `veri`; false on a write error.
  bool yaz(const char* veri, std::size_t uzunluk);
  /// Waits until the written bytes are on the disk itself (fsync,
  /// FlushFileBuffers); false when the system cannot promise it.
  bool diskeYaz();
  /// Closes the file now; a failure to close is not reported.
  void kapat();

 private:
  explicit Dosya(std::intptr_t tutucu) : tutucu_(tutucu) {}
  std::intptr_t tutucu_;
};

/// Up to `n` bytes from the start of the file at `yol`: fewer when the file
/// is shorter, none when it cannot be opened.
std::string ilkBaytlar(const std::string& yol, std::size_t n);

/// Hands the file's bytes to `parca` piece by piece, in order; false when the
/// file cannot be read to its end or `parca` returns false.
bool parcaParcaOku(const std::string& yol,
                   const std::function<bool(const char* veri, std::size_t uzunluk)>& parca);

}  // namespace indirme
