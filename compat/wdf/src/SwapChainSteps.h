#pragma once

// The system's swap-chain steps that its monitor calls take (<sim/SwapChains.h>).

#include <iddcx.h>

#include <vector>

namespace compat {

class Device;
class MonitorObject;

// On the system's thread, after the driver took a commit: each monitor of an active path gets
// a new swap-chain, unless a test holds them.
void assignAfterCommit(Device& device, const std::vector<IDDCX_PATH>& paths);
// On the caller's thread, from inside the monitor's departure.
void unassignAtDeparture(MonitorObject& monitor);

} // namespace compat
