#pragma once

#include "base/PixelFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

namespace Vonari {

// One colour channel of a pixel format, and where the same channel sits in a frame pixel.
struct ChannelField
{
    uint32_t max;
    int shift;
    int frameByte;
    int bits; // of the maximum, at most 8: how many top bits of a frame byte the field keeps
};

// Red, green, blue.
inline std::array<ChannelField, 3> channelFields(const PixelFormat& format)
{
    const auto field = [](uint16_t max, uint8_t shift, int frameByte) {
        return ChannelField{max, shift, frameByte, std::min(int(std::bit_width(max)), 8)};
    };
    return {field(format.redMax, format.redShift, 2), field(format.greenMax, format.greenShift, 1),
            field(format.blueMax, format.blueShift, 0)};
}

// value << shift inside a 32-bit pixel; a field placed beyond the pixel contributes nothing.
inline uint32_t placeField(uint32_t value, int shift)
{
    return shift < 32 ? value << shift : 0;
}

inline uint32_t readField(uint32_t pixel, const ChannelField& field)
{
    return field.shift < 32 ? (pixel >> field.shift) & field.max : 0;
}

// Whether each channel of a 32-bit format fills a byte of its own: maxima 255 at shifts of 0,
// 8, 16 or 24, no two alike.
inline bool channelsFillBytes(const PixelFormat& format)
{
    const auto fields = channelFields(format);
    unsigned bytesTaken = 0;
    for (const ChannelField& f : fields) {
        if (f.max != 255 || f.shift % 8 != 0 || f.shift >= 32)
            return false;
        bytesTaken |= 1u << (f.shift / 8);
    }
    return format.bpp == 32 && std::popcount(bytesTaken) == 3;
}

// For such a format, the frame byte that each of a pixel's four bytes in memory takes, in the
// format's byte order; -1 for the byte no channel takes.
inline std::array<int8_t, 4> wholeByteSources(const PixelFormat& format)
{
    std::array<int8_t, 4> sources{-1, -1, -1, -1};
    for (const ChannelField& f : channelFields(format)) {
        const int byte = f.shift / 8;
        sources[size_t(format.bigEndian != 0 ? 3 - byte : byte)] = int8_t(f.frameByte);
    }
    return sources;
}

} // namespace Vonari
