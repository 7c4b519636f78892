#pragma once

// SetupAPI's device information sets (<setupapi.h>) over the device tree (<sim/DeviceTree.h>).
// The test binaries' listener fails a test that left a set open.

#include <cstddef>

namespace sim {

// The sets handed out and not yet destroyed.
size_t openDeviceInfoSets();

// Forgets every set, as the machine's reset does before it empties the device tree.
void resetDeviceInfoSets();

} // namespace sim
