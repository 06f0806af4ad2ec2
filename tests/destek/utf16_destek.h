// What a test reads back of a UTF-16 buffer the spooler boundary made.
#pragma once

#include <memory>
#include <string>

/// The units of a NUL-terminated buffer from u16, up to its NUL; "<null>"
/// for no buffer, so that a missing one fails a comparison instead of
/// being read.
inline std::u16string birimler(const std::unique_ptr<char16_t[]>& p) {
  return p ? std::u16string(p.get()) : u"<null>";
}
