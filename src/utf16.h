// UTF-16 at the spooler boundary: the spooler's texts are NUL-terminated
// UTF-16, ours UTF-8. A name goes there and comes back unchanged, unpaired
// surrogates too (as WTF-8), so a printer listed is a printer that opens.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

/// NUL-terminated UTF-16 form of a UTF-8 text for the spooler. A three-byte
/// WTF-8 surrogate becomes that surrogate unit again; other invalid UTF-8
/// becomes U+FFFD. Null when the text holds U+0000.
std::unique_ptr<char16_t[]> u16(std::string_view metin);

/// UTF-8 (WTF-8) form of at most `enFazla` UTF-16 units, up to the first NUL:
/// an unpaired surrogate becomes its three-byte generalized UTF-8 form.
std::string u8(const char16_t* s, std::size_t enFazla);
