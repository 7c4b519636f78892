// The display calls of user32 and shcore, each a view of the one list of displays.

#include "DisplayModel.h"
#include "Exports.h"
#include "Failures.h"
#include "Utf.h"

#include <errhandlingapi.h>
#include <shellscalingapi.h>
#include <sim/DpiAwareness.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <cstdint>
#include <string_view>

namespace {

using Displays = std::vector<compat::ModelDisplay>;

const compat::ModuleExports shcoreMonitors(u"shcore.dll", sim::ModulePlace::SystemFolder,
                                   {
                                       {"GetDpiForMonitor", compat::exported(&GetDpiForMonitor)},
                                   });

// Names match without regard to case. The result points into the list passed in, so it must not be
// kept after the read callback that supplied that list; it is null if no name matches.
const compat::ModelDisplay* byName(const Displays& all, std::u16string_view name)
{
    const auto found = std::ranges::find_if(all, [&](const compat::ModelDisplay& entry) {
        return compat::sameFoldedCase(entry.display.deviceName, name);
    });
    return found == all.end() ? nullptr : &*found;
}

// Null when no display is marked primary, which callers have to allow for.
const compat::ModelDisplay* primaryOf(const Displays& all)
{
    const auto found = std::ranges::find_if(
        all, [](const compat::ModelDisplay& entry) { return entry.display.primary; });
    return found == all.end() ? nullptr : &*found;
}

// The right and bottom edges are outside: a display at x 0 with width 1920 holds 0 to 1919, and
// 1920 falls to its neighbour. The sums are done in 64 bits so that a display near the top of the
// 32-bit range does not overflow. A detached display holds no point.
bool holds(const sim::Display& display, POINT point)
{
    return display.attached && point.x >= display.x && point.y >= display.y &&
           int64_t(point.x) < int64_t(display.x) + display.width &&
           int64_t(point.y) < int64_t(display.y) + display.height;
}

void describeAdapter(const sim::Display& display, DISPLAY_DEVICEW& record)
{
    compat::copyField(record.DeviceName, display.deviceName);
    compat::copyField(record.DeviceString, display.adapterString);
    record.StateFlags = (display.attached ? DISPLAY_DEVICE_ATTACHED_TO_DESKTOP : 0) |
                        (display.primary ? DISPLAY_DEVICE_PRIMARY_DEVICE : 0);
}

void describeMonitor(const sim::Display& display, DISPLAY_DEVICEW& record)
{
    // Each adapter has at most one monitor, hence the fixed suffix. The caller must have checked
    // that display.monitor is set, since it is dereferenced here.
    compat::copyField(record.DeviceName, display.deviceName + u"\\Monitor0");
    compat::copyField(record.DeviceString, *display.monitor);
    record.StateFlags = DISPLAY_DEVICE_ACTIVE | DISPLAY_DEVICE_ATTACHED;
}

// The DPI a process of the present awareness sees for the display's monitor.
UINT effectiveDpi(const Displays& all, const sim::Display& display)
{
    // These are the integer values of the DPI_AWARENESS_CONTEXT handles in the Windows headers.
    constexpr intptr_t kSystemAware = -2;
    constexpr intptr_t kPerMonitorAware = -3;
    constexpr intptr_t kPerMonitorAwareV2 = -4;
    const intptr_t awareness = sim::dpiAwareness();
    if (awareness == kPerMonitorAware || awareness == kPerMonitorAwareV2)
        return display.dpi;
    // With a primary at 144 and a second display at 96, a system-aware process sees 144 on both, a
    // per-monitor one sees 144 and 96, and any other sees 96 on both.
    if (awareness == kSystemAware) {
        const compat::ModelDisplay* primary = primaryOf(all);
        return primary != nullptr ? primary->display.dpi : 96;
    }
    return 96;
}

} // namespace

BOOL WINAPI EnumDisplayDevicesW(LPCWSTR device, DWORD deviceIndex, PDISPLAY_DEVICEW displayDevice,
                                DWORD flags)
{
    if (compat::failsByInjection("EnumDisplayDevicesW"))
        return FALSE;
    // The caller must set cb beforehand, as with the real call; no flags are supported.
    if (displayDevice == nullptr || displayDevice->cb != sizeof(DISPLAY_DEVICEW) || flags != 0)
        return FALSE;
    // Filled on the side and copied out only on success, so a failed call leaves the caller's
    // structure as it was.
    DISPLAY_DEVICEW record{};
    record.cb = sizeof record;
    const bool found = compat::DisplayModel::instance().read([&](const Displays& all) {
        // Without a device name the index walks the adapters, detached ones included, until FALSE
        // marks the end. With a name it counts that adapter's monitors, so only index 0 can
        // succeed.
        if (device == nullptr) {
            if (deviceIndex >= all.size())
                return false;
            describeAdapter(all[deviceIndex].display, record);
            return true;
        }
        const compat::ModelDisplay* adapter = byName(all, device);
        if (adapter == nullptr || !adapter->display.monitor || deviceIndex != 0)
            return false;
        describeMonitor(adapter->display, record);
        return true;
    });
    if (found)
        *displayDevice = record;
    return found ? TRUE : FALSE;
}

BOOL WINAPI EnumDisplaySettingsW(LPCWSTR deviceName, DWORD modeNum, DEVMODEW* devMode)
{
    if (compat::failsByInjection("EnumDisplaySettingsW"))
        return FALSE;
    // Only the current mode can be asked for; listing modes by number is refused, as is a
    // structure whose dmSize was not set.
    if (devMode == nullptr || devMode->dmSize != sizeof(DEVMODEW) ||
        modeNum != ENUM_CURRENT_SETTINGS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DEVMODEW mode{};
    const bool found = compat::DisplayModel::instance().read([&](const Displays& all) {
        // A null name means the primary display. A detached display has no current mode and fails
        // like an unknown name.
        const compat::ModelDisplay* entry =
            deviceName == nullptr ? primaryOf(all) : byName(all, deviceName);
        if (entry == nullptr || !entry->display.attached)
            return false;
        const sim::Display& display = entry->display;
        compat::copyField(mode.dmDeviceName, display.deviceName);
        mode.dmSize = sizeof mode;
        // Names just the fields set below, so a caller can tell them from those left at zero.
        mode.dmFields =
            DM_POSITION | DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
        mode.dmPosition = {display.x, display.y};
        // Colour depth and refresh rate are the same for every display; only position and size
        // come from the model.
        mode.dmBitsPerPel = 32;
        mode.dmPelsWidth = display.width;
        mode.dmPelsHeight = display.height;
        mode.dmDisplayFrequency = 60;
        return true;
    });
    if (!found) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *devMode = mode;
    return TRUE;
}

HMONITOR WINAPI MonitorFromPoint(POINT point, DWORD flags)
{
    if (compat::failsByInjection("MonitorFromPoint"))
        return nullptr;
    // The nearest and primary fallbacks are not offered. A point outside all displays gives null
    // without touching the last error, unlike a bad flag.
    if (flags != MONITOR_DEFAULTTONULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return compat::DisplayModel::instance().read([&](const Displays& all) -> HMONITOR {
        const auto found = std::ranges::find_if(
            all, [&](const compat::ModelDisplay& entry) { return holds(entry.display, point); });
        return found == all.end() ? nullptr : found->monitor;
    });
}

HRESULT WINAPI GetDpiForMonitor(HMONITOR monitor, MONITOR_DPI_TYPE dpiType, UINT* dpiX,
                                UINT* dpiY)
{
    // The injected value is a Win32 error, but this call reports by HRESULT: ERROR_ACCESS_DENIED,
    // 5, becomes 0x80070005.
    if (const std::optional<DWORD> error = compat::injectedFailure("GetDpiForMonitor"))
        return HRESULT_FROM_WIN32(*error);
    if (dpiType != MDT_EFFECTIVE_DPI || dpiX == nullptr || dpiY == nullptr)
        return E_INVALIDARG;
    const UINT dpi = compat::DisplayModel::instance().read([&](const Displays& all) -> UINT {
        const auto found = std::ranges::find(all, monitor, &compat::ModelDisplay::monitor);
        // Zero stands for no such monitor and becomes E_INVALIDARG below, so a handle whose
        // display has since been detached is refused and the outputs stay untouched.
        if (found == all.end() || !found->display.attached)
            return 0;
        return effectiveDpi(all, found->display);
    });
    if (dpi == 0)
        return E_INVALIDARG;
    *dpiX = dpi;
    *dpiY = dpi;
    return S_OK;
}
