#include "platform_bilgisi.h"

namespace platform {

bool windowsYapisi() { return true; }

const char* yazdirmaYontemi() { return "tavrinel/winspool"; }

}  // namespace platform
