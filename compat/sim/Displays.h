#pragma once

// The machine's displays: the one list that the display devices, their modes and the
// desktop's monitors of <winuser.h> and <shellscalingapi.h> are views of. After resetDisplays
// the machine has no display.

#include <dxgiformat.h>
#include <dxgitype.h>
#include <minwindef.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

// One display adapter output, with the monitor on it and, while it is attached to the
// desktop, its current mode.
struct Display
{
    // The GDI device name; empty takes "\\.\DISPLAYn", n being its place in the list from 1.
    // At most 31 characters.
    std::u16string deviceName;
    std::u16string adapterString = u"Simulated Display Adapter";
    bool attached = true; // part of the desktop
    bool primary = false;
    // The description of the monitor on it, at most 127 characters; none: no monitor.
    std::optional<std::u16string> monitor = u"Generic PnP Monitor";
    LONG x = 0; // position on the virtual desktop
    LONG y = 0;
    DWORD width = 1920;
    DWORD height = 1080;
    UINT dpi = 96; // the effective DPI of its monitor for a per-monitor aware process

    // Its target and source in the display configuration (<sim/DisplayConfig.h>).
    uint64_t adapterLuid = 0x1000; // LowPart in the low 32 bits
    // None: 0x1100 + its place in the list from 1, and its place from 0.
    std::optional<UINT32> targetId;
    std::optional<UINT32> sourceId;
    UINT32 outputTechnology = 5; // DISPLAYCONFIG_OUTPUT_TECHNOLOGY_HDMI
    // At most 127 characters; empty takes "\\?\DISPLAY#SIM0000#<target id>".
    std::u16string monitorDevicePath;
    DWORD preferredWidth = 0; // 0: its width and height
    DWORD preferredHeight = 0;
    // The desktop sizes (width, height) its monitor lists; empty: any size.
    std::vector<std::pair<DWORD, DWORD>> listedSizes;
    // False: the scale records are refused, as on a Windows without per-monitor scaling.
    bool scaleRecords = true;
    // False: a scale record that sets its scale is taken and changes nothing.
    bool scaleTakes = true;

    // Its output's desktop image (<sim/Dxgi.h>): how the monitor turns it, and the format
    // it is stored in (one of those <sim/Direct3D.h> models).
    DXGI_MODE_ROTATION rotation = DXGI_MODE_ROTATION_IDENTITY;
    DXGI_FORMAT desktopFormat = DXGI_FORMAT_B8G8R8A8_UNORM;
};

// Adds the display after those there; throws std::invalid_argument for a name or description
// longer than the records hold, a rotation beyond ROTATE270 or a desktop format not modelled.
void addDisplay(Display display);
// The displays in enumeration order, with their names as given or taken.
std::vector<Display> displays();

void resetDisplays();

} // namespace sim
