#pragma once

#include "base/WideString.h"

#include <vector>

namespace Vonari {

// The accessory driver package ("VonariAoa.inf"), which binds a driver libusb can open through
// to the tablet in accessory mode. Each call blocks on the calling thread and reports through
// the "[usb]" log.

// Stages the package (the given path, else the one found beside the program) and binds it to
// any connected tablet; true once staged, bound or not.
bool installUsbDriver(const WideString& infPath);
// Removes the package from the driver store; true when it is gone, or when there is no package.
bool uninstallUsbDriver(const WideString& infPath);
// Copies the package into the driver store; true when it is there.
bool stageDriverPackage(const WideString& infPath);
// The first package file among the places it is shipped in beside the program; empty when none.
WideString findUsbDriverInf();
// The running program's folder without a trailing separator; empty on failure.
WideString exeDirectory();
// The hardware ids of the tablet in accessory mode, that the package binds to.
const std::vector<WideString>& accessoryHardwareIds();

} // namespace Vonari
