#pragma once

#include "base/PixelFormat.h"
#include "encoders/ChannelFields.h"
#include "encoders/PixelAccess.h"

#include <cstdint>

namespace Vonari {

// Pixels are held as their bytes read lowest first, whatever the format's byte order, and are
// written back the same way, so that they reach the wire exactly as the translator stored them.
template <int Bytes>
using StoredPixel = PixelLayout<Bytes, false>;

// The colour bits of the format as they lie in a stored pixel; the most significant byte of
// a 32-bit pixel counts as colour too.
template <int Bytes>
uint32_t storedColourMask(const PixelFormat& format)
{
    const uint32_t mask = placeField(format.redMax, format.redShift)
        | placeField(format.greenMax, format.greenShift)
        | placeField(format.blueMax, format.blueShift);
    const bool swapped = format.bigEndian != 0;
    if constexpr (Bytes == 1)
        return mask & 0xFFu;
    else if constexpr (Bytes == 2)
        return swapped ? __builtin_bswap16(uint16_t(mask)) : uint16_t(mask);
    else if constexpr (Bytes == 3)
        return mask & 0xFFFFFFu; // three-byte pixels are stored lowest byte first in either order
    else
        return swapped ? __builtin_bswap32(mask | 0xFF000000u) : mask | 0xFF000000u;
}

// Runs body.operator()<Bytes>() for the stored size of a pixel of bpp bits; false, running
// nothing, for a size no encoder body serves.
template <typename Body>
bool withStoredPixelBytes(int bpp, Body&& body)
{
    switch (bpp) {
    case 8:
        body.template operator()<1>();
        return true;
    case 16:
        body.template operator()<2>();
        return true;
    case 24:
        body.template operator()<3>();
        return true;
    case 32:
        body.template operator()<4>();
        return true;
    default:
        return false;
    }
}

} // namespace Vonari
