#pragma once

#include <cstdint>

namespace Vonari {

// How the GDI source places a display in a DIB of the size asked for. Its own rule, apart from
// the capture core's fit: exactly double is left to the core, and nothing is ever enlarged.
struct GdiFit
{
    bool valid = false;
    // Inside the display.
    int32_t sourceX = 0;
    int32_t sourceY = 0;
    int32_t sourceWidth = 0;
    int32_t sourceHeight = 0;
    // Inside the DIB of the target size.
    int32_t destX = 0;
    int32_t destY = 0;
    int32_t destWidth = 0;
    int32_t destHeight = 0;
    // COLORONCOLOR or HALFTONE.
    int32_t stretchMode = 0;
};

// A display of displayWidth × displayHeight in a target of targetWidth × targetHeight: copied
// when the sizes are equal, its centre cut out when it exceeds the target by at most 32 pixels
// each way, else scaled down keeping its aspect and centred; not valid for any size not above 0,
// a target of exactly twice the display, or one that would enlarge it.
GdiFit computeFit(int32_t targetWidth, int32_t targetHeight, int32_t displayWidth,
                  int32_t displayHeight);

} // namespace Vonari
