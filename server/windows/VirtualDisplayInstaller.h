#pragma once

#include "base/WideString.h"

namespace Vonari {

// The virtual display driver's device: a root-enumerated Display-class device with the
// hardware id "Root\VonariIdd", which nothing but these one-shot commands creates. Each call
// reports success on standard output and every failure as one line on standard error.

// The instance id of the present Display-class device whose first hardware id is ours,
// compared without regard to case.
bool findDisplayDevice(WideString& instanceId);
// Creates and registers the device, without a driver.
bool createDisplayDevice();
// Creates the device when it is missing, then, with a path, installs the package on it.
bool installVirtualDisplayDriver(const WideString& infPath);
// Stops and restarts the device.
bool repairVirtualDisplay();
// Removes the device when it exists and, with a path, the package from the driver store.
bool uninstallVirtualDisplayDriver(const WideString& infPath);
// The message, ": " and the system's last error as a decimal number, on standard error.
void printLastError(const char* message);

} // namespace Vonari
