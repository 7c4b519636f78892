#pragma once

// Device installation's side of the hosted driver (compat/wdf/src/DriverHost.cpp): what a
// package binding, a restart and a removal do to a device the driver host runs.

#include <string_view>

namespace compat {

// Starts the device with the driver named for the package's service (sim::setPackageDriver),
// when there is one and the device is not started yet. A device that fails to start stays in
// the tree with a start problem.
void startPackageDriver(std::u16string_view instanceId, std::u16string_view service);
// A started device goes, as a removal takes it, and is added and started again under its
// instance id, as Windows restarts a device whose properties changed; one that fails to start
// again stays with a start problem. Nothing for another.
void restartHostedDevice(std::u16string_view instanceId);
// Removes a started device, as sim::removeStartedDevice does; nothing for another.
void removeHostedDevice(std::u16string_view instanceId);

} // namespace compat
