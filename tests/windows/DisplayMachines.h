#pragma once

// Displays for the display-configuration tests: a laptop's panel, an external monitor and the
// virtual display on an adapter of its own.

#include "support/LogCapture.h"
#include "windows/DisplayPath.h"

#include <sim/Displays.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vonari {

constexpr uint64_t kGpuLuid = 0x1000;
constexpr uint64_t kVirtualLuid = 0x2'0000'0007;
constexpr uint32_t kPanelTarget = 0x100;
constexpr uint32_t kExternalTarget = 0x101;
constexpr uint32_t kVirtualTarget = 7;
constexpr char16_t kExternalMonitorPath[] = u"\\\\?\\DISPLAY#DEL41A8#5&2a3c&0&UID4353";

inline sim::Display panel(bool attached = true)
{
    sim::Display display;
    display.deviceName = u"\\\\.\\DISPLAY1";
    display.monitor = u"Built-in Display";
    display.outputTechnology = 11; // embedded DisplayPort
    display.adapterLuid = kGpuLuid;
    display.targetId = kPanelTarget;
    display.sourceId = 0;
    display.attached = attached;
    display.primary = attached;
    return display;
}

inline sim::Display external(LONG x, DWORD width = 2560, DWORD height = 1440)
{
    sim::Display display;
    display.deviceName = u"\\\\.\\DISPLAY2";
    display.monitor = u"DELL U2720Q";
    display.monitorDevicePath = kExternalMonitorPath;
    display.adapterLuid = kGpuLuid;
    display.targetId = kExternalTarget;
    display.sourceId = 1;
    display.x = x;
    display.width = width;
    display.height = height;
    display.primary = x == 0;
    return display;
}

// Off the desktop unless placed; it prefers 2560 x 1600.
inline sim::Display virtualDisplay(bool attached = false, LONG x = 0, DWORD width = 1920,
                                   DWORD height = 1080)
{
    sim::Display display;
    display.deviceName = u"\\\\.\\DISPLAY3";
    display.monitor = u"Vonari Virtual Display";
    display.outputTechnology = 16; // indirect, wired
    display.adapterLuid = kVirtualLuid;
    display.targetId = kVirtualTarget;
    display.sourceId = 0;
    display.attached = attached;
    display.x = x;
    display.width = width;
    display.height = height;
    display.preferredWidth = 2560;
    display.preferredHeight = 1600;
    return display;
}

inline DisplayPath virtualPath()
{
    return {kVirtualLuid, kVirtualTarget, 0, {}};
}

// The error lines so far, the display log's lines under the tag as their text alone.
inline std::vector<std::string> errorLineTexts(const LogCapture& console,
                                               const std::string& tag = "topology")
{
    constexpr size_t kTagColumn = 12;
    constexpr size_t kTextColumn = 22;
    std::vector<std::string> lines;
    for (const std::string& line : console.lines(LogStream::error))
        lines.push_back(line.find(tag) == kTagColumn ? line.substr(kTextColumn) : line);
    return lines;
}

} // namespace Vonari
