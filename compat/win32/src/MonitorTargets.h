#pragma once

// The targets of hosted monitors in the display configuration (<sim/MonitorTargets.h>).

#include <sim/Monitors.h>

#include <optional>
#include <utility>

namespace compat {

// A monitor's size in pixels.
using MonitorSize = std::pair<DWORD, DWORD>;

// The target of a monitor that arrived, preferring `preferred`; `first` is the driver's first
// mode.
void addMonitorTarget(const sim::MonitorRecord& monitor, MonitorSize preferred, MonitorSize first);
void preferOnMonitorTarget(const sim::MonitorRecord& monitor, MonitorSize preferred);
void removeMonitorTarget(const sim::MonitorRecord& monitor);

// What a preferred-mode read of the target answers while its new preference lags, counting the
// read; nothing for a target that does not lag.
std::optional<MonitorSize> laggingPreferredMode(uint64_t adapterLuid, UINT32 targetId);
// Whether SetDisplayConfig refuses the target in a clone group with another display.
bool refusesClone(uint64_t adapterLuid, UINT32 targetId);

void resetMonitorTargets();

} // namespace compat
