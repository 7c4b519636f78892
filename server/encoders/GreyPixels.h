#pragma once

#include "base/PixelFormat.h"

#include <cstddef>
#include <cstdint>

namespace Vonari {

// The channels a grey level is written into.
struct GreyChannels
{
    bool red = true;
    bool green = true;
    bool blue = true;
};

// The destination pixel for each grey level 0 to 255: every named channel gets
// (level x its maximum) / 255 at its shift. A 32-bit pixel whose channel fields leave its top
// byte free gets 255 there, as an opaque fourth byte.
void greyPixelTable(uint32_t table[256], const PixelFormat& format, GreyChannels channels);

// n grey pixels in the destination's size and byte order, looked up in the table by the level
// of each source pixel: (B + 2G + R) >> 2 over the first three bytes of a 3- or 4-byte pixel,
// the byte itself of a 1-byte one. Other source sizes write nothing.
void writeGreyPixels(const uint8_t* src, int sourceBytes, uint8_t* dst,
                     const PixelFormat& destination, size_t n, const uint32_t table[256]);

} // namespace Vonari
