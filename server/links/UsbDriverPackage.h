#pragma once

#include "windows/WideString.h"

namespace Vonari {

// Stages the USB accessory driver package of the INF and binds it to a connected device.
bool installUsbDriver(const WideString& infPath);

// Removes the USB accessory driver package from the driver store; the path may be empty.
bool uninstallUsbDriver(const WideString& infPath);

} // namespace Vonari
