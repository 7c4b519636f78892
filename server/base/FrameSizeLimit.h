#pragma once

#include <cstdint>

namespace Vonari {

// The longest side of a picture the system carries, in pixels. RFB's framebuffer and rectangle
// fields hold 16 bits, but a Direct3D 11 texture, and so every display, capture and frame on
// the way to a client, stops at 16384.
inline constexpr int32_t kLongestFrameSide = 16384;

// Whether both sides lie within 1..kLongestFrameSide. Wide arguments, so that a side that was
// doubled or summed is judged before it could wrap.
constexpr bool frameSizeCarried(int64_t width, int64_t height)
{
    return width >= 1 && width <= kLongestFrameSide && height >= 1
        && height <= kLongestFrameSide;
}

} // namespace Vonari
