#pragma once

#include "windows/WideString.h"

namespace Vonari {

// The virtual display's device and driver package, for the one-shot driver commands.

// Creates the device when it is missing and installs the driver of the INF on it; an empty
// path installs the device alone.
bool installVirtualDisplayDriver(const WideString& infPath);

// Stops and restarts the virtual display device.
bool repairVirtualDisplay();

// Removes the device and, with a path, the driver package of the INF.
bool uninstallVirtualDisplayDriver(const WideString& infPath);

} // namespace Vonari
