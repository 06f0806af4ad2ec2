// Facts of the build's platform: what the health report shows, and the
// system's name the update client gives the server.
#pragma once

namespace platform {

/// True in the Windows build of the agent.
bool windowsYapisi();

/// The print method: a fixed tag and the spooler behind it ("…/winspool", "…/cups").
const char* yazdirmaYontemi();

/// The system the build runs on, in lower case: "windows" or "linux".
const char* sistemAdi();

}  // namespace platform
