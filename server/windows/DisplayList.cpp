/*
 * Takes a snapshot of the GDI display devices and writes it to the display log. For an attached
 * device the mode is read before the DPI, because the DPI is looked up at the centre of the
 * rectangle the mode gives. The log's heading and its device lines come from one and the same
 * snapshot, so the count agrees with the lines below it.
 */
#include "windows/DisplayList.h"

#include "base/SystemModule.h"
#include "base/TextConversion.h"
#include "windows/DisplayLog.h"

#include <windows.h>

#include <libloaderapi.h>
#include <shellscalingapi.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>

namespace Vonari {

namespace {

// A device name takes at least this many characters of its line.
constexpr size_t kDeviceNameWidth = 16;
constexpr int64_t kDefaultDpi = 96;

using DpiForMonitorFunction = decltype(&GetDpiForMonitor);

// Looked up once: a function missing then stays missing.
DpiForMonitorFunction dpiForMonitor()
{
    // Resolving the function at run time keeps the program from depending on the export in order
    // to load; the header supplies just its type.
    static const DpiForMonitorFunction function = moduleFunction<DpiForMonitorFunction>(
        systemModule(W("shcore.dll")), "GetDpiForMonitor");
    return function;
}

// The current mode's place and size; zeros when it cannot be read.
void readCurrentMode(DisplayInfo& display)
{
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(display.deviceName.c_str(), ENUM_CURRENT_SETTINGS, &mode))
        return;
    display.x = mode.dmPosition.x;
    display.y = mode.dmPosition.y;
    display.width = int32_t(mode.dmPelsWidth);
    display.height = int32_t(mode.dmPelsHeight);
}

// The effective DPI of the monitor at the display's centre; 0 when it cannot be found.
int32_t centreDpi(const DisplayInfo& display)
{
    const DpiForMonitorFunction getDpi = dpiForMonitor();
    if (getDpi == nullptr)
        return 0;
    // A display 1920 wide at x = -1920 has its centre at x = -960. The sum is made in 64 bits, so
    // it cannot overflow before it is narrowed to LONG.
    const POINT centre{LONG(int64_t(display.x) + display.width / 2),
                       LONG(int64_t(display.y) + display.height / 2)};
    // A point on no monitor gives null here; the nearest monitor instead would report the DPI of a
    // different display.
    const HMONITOR monitor = MonitorFromPoint(centre, MONITOR_DEFAULTTONULL);
    if (monitor == nullptr)
        return 0;
    UINT dpiX = 0;
    UINT dpiY = 0;
    if (FAILED(getDpi(monitor, MDT_EFFECTIVE_DPI, &dpiX, &dpiY)))
        return 0;
    return int32_t(dpiX);
}

std::string countLine(const std::string& title, const std::vector<DisplayInfo>& displays)
{
    std::vector<const DisplayInfo*> attached;
    for (const DisplayInfo& display : displays)
        if (display.attached)
            attached.push_back(&display);
    std::string line = "desktop " + title + ": " + std::to_string(attached.size()) +
                       (attached.size() == 1 ? " display" : " displays");
    if (attached.size() > 1) {
        // One display elsewhere is enough for extended: origins (0,0), (0,0) and (1920,0) are not
        // mirrored. Sizes are not compared.
        const bool sharedOrigin = std::ranges::all_of(attached, [&](const DisplayInfo* display) {
            return display->x == attached.front()->x && display->y == attached.front()->y;
        });
        line += sharedOrigin ? ", sharing an origin (mirrored)" : ", extended";
    }
    return line;
}

std::string deviceLine(const DisplayInfo& display)
{
    std::string name = toUtf8(display.deviceName);
    // A name of 12 characters gets 4 spaces, so the text after it lines up; a longer name is kept
    // whole.
    if (name.size() < kDeviceNameWidth)
        name.append(kDeviceNameWidth - name.size(), ' ');
    std::string line = "  " + name;
    if (display.attached) {
        line += std::to_string(display.width) + "x" + std::to_string(display.height) + " at " +
                std::to_string(display.x) + "," + std::to_string(display.y);
        // 96 DPI is 100%, so 144 prints as 150%, with any fraction dropped. A DPI of 0 means it
        // was not found and is left out.
        if (display.dpi > 0)
            line += " dpi=" + std::to_string(display.dpi) + " (" +
                    std::to_string(display.dpi * int64_t(100) / kDefaultDpi) + "%)";
        if (display.primary)
            line += " primary";
    } else {
        line += "detached";
    }
    if (!display.monitorName.empty())
        line += "  [" + toUtf8(display.monitorName) + "]";
    return line;
}

} // namespace

std::vector<DisplayInfo> listDisplays()
{
    std::vector<DisplayInfo> displays;
    for (DWORD index = 0;; ++index) {
        DISPLAY_DEVICEW adapter{};
        adapter.cb = sizeof adapter;
        if (!EnumDisplayDevicesW(nullptr, index, &adapter, 0))
            break;
        DisplayInfo display;
        display.deviceName = fixedFieldText(adapter.DeviceName);
        display.primary = (adapter.StateFlags & DISPLAY_DEVICE_PRIMARY_DEVICE) != 0;
        display.attached = (adapter.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
        DISPLAY_DEVICEW monitor{};
        monitor.cb = sizeof monitor;
        // Given a device name, the same function lists the monitors on that device. Only the first
        // is asked for, and without one the name stays empty.
        if (EnumDisplayDevicesW(display.deviceName.c_str(), 0, &monitor, 0))
            display.monitorName = fixedFieldText(monitor.DeviceString);
        if (display.attached) {
            readCurrentMode(display);
            display.dpi = centreDpi(display);
        }
        displays.push_back(std::move(display));
    }
    return displays;
}

void logDisplayList(const char* tag, const std::string& title)
{
    const std::vector<DisplayInfo> displays = listDisplays();
    writeDisplayLog(tag, countLine(title, displays));
    for (const DisplayInfo& display : displays)
        writeDisplayLog(tag, deviceLine(display));
}

} // namespace Vonari
