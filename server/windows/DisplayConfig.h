#pragma once

// Reading the Windows display configuration: the query, the path lookups and the device
// names. Each call queries the configuration afresh and keeps nothing; a failed query answers
// as if the display were not there.

#include "base/WideString.h"
#include "windows/DisplayPath.h"

#include <windows.h>

#include <wingdi.h>
#include <winuser.h>

#include <cstdint>
#include <vector>

namespace Vonari {

using DisplayPaths = std::vector<DISPLAYCONFIG_PATH_INFO>;
using DisplayModes = std::vector<DISPLAYCONFIG_MODE_INFO>;

// Both queries read the mode index fields in the virtual-mode-aware packing.
constexpr UINT32 kAllPathsQuery = QDC_ALL_PATHS | QDC_VIRTUAL_MODE_AWARE;
constexpr UINT32 kActivePathsQuery = QDC_ONLY_ACTIVE_PATHS | QDC_VIRTUAL_MODE_AWARE;

uint64_t luidValue(LUID luid);
LUID luidOf(uint64_t value);

// Asks the sizes and queries, again while the configuration grows in between, at most eight
// calls in all; false on any other failure.
bool queryDisplayConfig(UINT32 flags, DisplayPaths& paths, DisplayModes& modes);

bool isActive(const DISPLAYCONFIG_PATH_INFO& path);
// The path's source mode; null when its index is none or names no source mode.
const DISPLAYCONFIG_MODE_INFO* sourceModeOf(const DISPLAYCONFIG_PATH_INFO& path,
                                            const DisplayModes& modes);
// Whether the path has a source mode at that desktop position.
bool sourceSitsAt(const DISPLAYCONFIG_PATH_INFO& path, const DisplayModes& modes, POINTL place);

// The first active path to the target, else the first inactive one; -1 when none.
int findPathIndex(const DisplayPaths& paths, uint64_t adapterLuid, uint32_t targetId);
bool findVirtualPath(uint64_t adapterLuid, uint32_t targetId, DisplayPath& out);
bool isPathActive(const DisplayPath& display);
// The first active path whose source sits at (0,0).
bool findPrimaryPath(DisplayPath& out);
// The first active internal panel, else the first inactive one (without a GDI name).
bool findPanelPath(DisplayPath& out);
// The active path whose monitor has exactly that device path.
bool findMonitorPath(const WideString& monitorDevicePath, DisplayPath& out);
// Displays on the desktop (low 32 bits) and, of them, plugged in rather than internal panels
// (high 32 bits), leaving out those of the adapter unless it is 0.
uint64_t countDesktopDisplays(uint64_t adapterLuid);

WideString sourceDeviceName(const DISPLAYCONFIG_PATH_INFO& path);
bool targetDeviceName(uint64_t adapterLuid, uint32_t targetId,
                      DISPLAYCONFIG_TARGET_DEVICE_NAME& out);
WideString monitorDevicePath(const DisplayPath& display);
bool isAttachedToDesktop(const WideString& gdiName);

// The path that carries the display's desktop: its own while its source is attached, else an
// active clone at the same place whose source is; -1 when none. Leaves the all-paths query in
// paths and modes.
int desktopPathIndex(const DisplayPath& display, DisplayPaths& paths, DisplayModes& modes);
DisplayPath desktopPath(const DisplayPath& display);
WideString desktopDeviceName(const DisplayPath& display);

} // namespace Vonari
