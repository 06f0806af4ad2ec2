#include "platform_bilgisi.h"

namespace platform {

bool windowsYapisi() { return true; }

const char* yazdirmaYontemi() { return "tavrinel/winspool"; }

const char* sistemAdi() { return "windows"; }

}  // namespace platform
