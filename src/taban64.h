// Standard base64 (RFC 4648, section 4), decoded strictly: the bytes a print
// request carries as a JSON text when they are not a UTF-8 label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace taban64 {

/// The bytes that `metin` encodes, or nothing when it is not the one
/// encoding of them: its length a multiple of four, only the alphabet's 64
/// characters, "=" only as the last one or two to pad the final group, the
/// pad bits zero, no white space or line breaks anywhere. The empty text
/// encodes no bytes.
std::optional<std::string> coz(std::string_view metin);

}  // namespace taban64
