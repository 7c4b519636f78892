#pragma once

#include <cstdint>

namespace Vonari {

// The RFB PIXEL_FORMAT record, field for field. Maxima are host integers here; how they
// travel on the wire is the protocol's business.
struct PixelFormat
{
    uint8_t bpp = 32;
    uint8_t depth = 24;
    uint8_t bigEndian = 0;
    uint8_t trueColour = 1;
    uint16_t redMax = 255;
    uint16_t greenMax = 255;
    uint16_t blueMax = 255;
    uint8_t redShift = 16;
    uint8_t greenShift = 8;
    uint8_t blueShift = 0;
    uint8_t padding[3] = {0, 0, 0};

    // Padding never takes part in equality.
    friend bool operator==(const PixelFormat& a, const PixelFormat& b)
    {
        return a.bpp == b.bpp && a.depth == b.depth && a.bigEndian == b.bigEndian
            && a.trueColour == b.trueColour && a.redMax == b.redMax && a.greenMax == b.greenMax
            && a.blueMax == b.blueMax && a.redShift == b.redShift && a.greenShift == b.greenShift
            && a.blueShift == b.blueShift;
    }
};
static_assert(sizeof(PixelFormat) == 16);

// Every captured frame, cursor image and test-pattern image: bytes B, G, R, X in memory.
inline constexpr PixelFormat kFrameFormat{};

} // namespace Vonari
