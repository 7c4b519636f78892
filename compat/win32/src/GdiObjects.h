#pragma once

// What the cursor and screen stand-ins share with the GDI stand-in: the bitmaps GetIconInfoExW
// hands out, the DIB section DrawIconEx and the blits draw into, the DCs' kinds and stretch
// modes, and the count of calls.

#include <wingdiobjects.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace compat {

// Counts one call of a cursor or GDI function by its name.
void countGdiCall(std::string_view function);

// A bitmap of that size and depth, counted until DeleteObject.
HBITMAP newBitmap(LONG width, LONG height, WORD bitsPixel);

// The 32-bit DIB section selected into a memory DC, rows top-down as the picture runs.
struct DrawTarget
{
    LONG width;
    LONG height;
    bool topDown;
    uint32_t* bits;

    // The pixel in picture row y (0 at the top), column x.
    uint32_t& pixel(LONG x, LONG y) const
    {
        return bits[size_t(topDown ? y : height - 1 - y) * size_t(width) + size_t(x)];
    }
};

// A DC GetDC handed out and not yet released.
bool isScreenDc(HDC dc);
// What SetStretchBltMode last set on the DC (BLACKONWHITE at first); 0 for no DC.
int stretchModeOf(HDC dc);

// Runs draw on the DC's DIB section under the GDI's lock; false when the DC is not a memory DC
// with a 32-bit DIB section selected.
bool drawInto(HDC dc, const std::function<void(const DrawTarget&)>& draw);

// No GDI object and no counted call, as sim::resetCursors leaves them.
void resetGdi();

} // namespace compat
