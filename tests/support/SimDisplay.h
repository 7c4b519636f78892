#pragma once

#include <sim/Displays.h>

namespace Vonari {

// A display of the simulated machine at its place on the virtual desktop.
inline void addSimDisplay(LONG x, LONG y, DWORD width, DWORD height, bool primary)
{
    sim::Display display;
    display.x = x;
    display.y = y;
    display.width = width;
    display.height = height;
    display.primary = primary;
    sim::addDisplay(display);
}

} // namespace Vonari
