#include "platform_bilgisi.h"

namespace platform {

bool windowsYapisi() { return false; }

const char* yazdirmaYontemi() { return "tavrinel/cups"; }

const char* sistemAdi() { return "linux"; }

}  // namespace platform
