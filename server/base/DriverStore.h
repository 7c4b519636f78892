#pragma once

#include "base/DriverUninstallLookup.h"
#include "base/WideString.h"

#include <cstdint>

namespace Vonari {

// Removes one driver package from the driver store, for every driver the product installs.
// True when it is gone or was never there; else false with the system's error code. The error
// is 0 on success. An empty path removes nothing and succeeds.
bool uninstallDriverPackage(const WideString& infPath, uint32_t& error);
// The same through the given lookup of DiUninstallDriverW in place of the process's own.
bool uninstallDriverPackage(DriverUninstallLookup& lookup, const WideString& infPath,
                            uint32_t& error);

} // namespace Vonari
