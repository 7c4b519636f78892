#pragma once

#include "base/WideString.h"

#include <cstdint>

namespace Vonari {

// One display device of the display list. Position, size and DPI are those of its current
// mode while it is attached to the desktop; a detached one keeps the defaults.
struct DisplayInfo
{
    WideString deviceName;  // the GDI device name, such as \\.\DISPLAY1
    WideString monitorName; // the description of the monitor on it; empty for none
    int32_t x = 0;          // position on the virtual desktop
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 96; // effective DPI; 0 for an attached display whose DPI cannot be found
    bool primary = false;
    bool attached = false; // part of the desktop
};

} // namespace Vonari
