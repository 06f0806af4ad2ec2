// The system's message for an errno value.
#pragma once

#include <cstring>
#include <string>

#include "metin.h"

namespace metin {

/// strerror's text for `e`; nedenYok for 0, a call that failed without
/// saying why (strerror would give "Success").
inline std::string sistemMesaji(int e) { return e == 0 ? nedenYok : std::strerror(e); }

}  // namespace metin
