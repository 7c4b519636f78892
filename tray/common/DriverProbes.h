#pragma once

#include "base/WideString.h"
#include "common/DriverStamp.h"

#include <windows.h>
#include <cfgmgr32.h>

namespace Vonari {

// Whether the program came with a readable virtual display driver package, and whether the
// installed driver is older than it. They answer false on every failure, log nothing and cache
// nothing, so a driver update shows at the next call.
bool displayDriverIsPackaged();
bool displayDriverIsStale();

// The "DriverVer" line of the package's INF beside the program; invalid when there is none.
DriverStamp shippedDriverStamp();
// The date and version in the driver key of the device; invalid when either cannot be read.
DriverStamp installedDriverStamp(DEVINST device);

// The package's INF for the program at that path: the program's folder, cut at its last
// separator of either kind, then "driver" and "VonariIdd.inf" joined with that separator; for a
// bare name, the relative Windows form.
WideString driverPackagePath(const WideString& programPath);

} // namespace Vonari
