// The two facts of the build's platform that the health report shows.
#pragma once

namespace platform {

/// True in the Windows build of the agent.
bool windowsYapisi();

/// The print method: a fixed tag and the spooler behind it ("…/winspool", "…/cups").
const char* yazdirmaYontemi();

}  // namespace platform
