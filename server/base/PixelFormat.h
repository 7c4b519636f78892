#pragma once

#include <bit>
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

// A true-colour format with a red field alone, which carries the grey level.
constexpr bool isGreyFormat(const PixelFormat& format)
{
    return format.trueColour != 0 && format.greenMax == 0 && format.blueMax == 0
        && format.redMax > 0;
}

// Whether a format that came from the network can be converted to and from without a shift
// past the pixel or a write outside it: 8, 16, 24 or 32 bits per pixel, every maximum of the form
// 2^n - 1, not all of them 0, and each channel field (its shift plus the width of its
// maximum) inside the pixel. The shift of a channel whose maximum is 0 carries nothing and is
// not judged.
constexpr bool isValidClientFormat(const PixelFormat& format)
{
    const unsigned bits = format.bpp;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    if (format.redMax == 0 && format.greenMax == 0 && format.blueMax == 0)
        return false;
    const auto fits = [bits](uint32_t max, unsigned shift) {
        return (max & (max + 1)) == 0
            && (max == 0 || shift + unsigned(std::bit_width(max)) <= bits);
    };
    return fits(format.redMax, format.redShift) && fits(format.greenMax, format.greenShift)
        && fits(format.blueMax, format.blueShift);
}

} // namespace Vonari
