#pragma once

#include "base/Image.h"
#include "base/PixelFormat.h"
#include "base/Rect.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Reading and writing pixels of any client format, and walking the pixels of a rectangle,
// for the translator and the colour effects.
namespace Vonari {

static_assert(std::endian::native == std::endian::little,
              "pixel values are assembled for a little-endian host");

// How a pixel of Bytes bytes sits in memory. Two- and four-byte pixels follow their format's
// byte order; three-byte pixels are lowest byte first in either order.
template <int Bytes, bool BigEndian>
struct PixelLayout
{
    static constexpr int kBytes = Bytes;

    static uint32_t read(const uint8_t* p)
    {
        if constexpr (Bytes == 1) {
            return p[0];
        } else if constexpr (Bytes == 2) {
            uint16_t value;
            std::memcpy(&value, p, 2);
            return BigEndian ? __builtin_bswap16(value) : value;
        } else if constexpr (Bytes == 3) {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        } else {
            uint32_t value;
            std::memcpy(&value, p, 4);
            return BigEndian ? __builtin_bswap32(value) : value;
        }
    }

    static void write(uint8_t* p, uint32_t value)
    {
        if constexpr (Bytes == 1) {
            p[0] = uint8_t(value);
        } else if constexpr (Bytes == 2) {
            const uint16_t half = BigEndian ? __builtin_bswap16(uint16_t(value)) : uint16_t(value);
            std::memcpy(p, &half, 2);
        } else if constexpr (Bytes == 3) {
            p[0] = uint8_t(value);
            p[1] = uint8_t(value >> 8);
            p[2] = uint8_t(value >> 16);
        } else {
            const uint32_t word = BigEndian ? __builtin_bswap32(value) : value;
            std::memcpy(p, &word, 4);
        }
    }
};

// Calls fn with the PixelLayout of the format; a format of another size calls nothing.
template <typename Fn>
void withPixelLayout(const PixelFormat& format, Fn&& fn)
{
    const bool big = format.bigEndian != 0;
    switch (format.bpp) {
    case 8:
        fn(PixelLayout<1, false>{});
        break;
    case 16:
        big ? fn(PixelLayout<2, true>{}) : fn(PixelLayout<2, false>{});
        break;
    case 24:
        fn(PixelLayout<3, false>{});
        break;
    case 32:
        big ? fn(PixelLayout<4, true>{}) : fn(PixelLayout<4, false>{});
        break;
    default:
        break;
    }
}

// Same size and channel fields; depth and flags aside.
constexpr bool sameChannels(const PixelFormat& a, const PixelFormat& b)
{
    return a.bpp == b.bpp && a.redMax == b.redMax && a.greenMax == b.greenMax
        && a.blueMax == b.blueMax && a.redShift == b.redShift && a.greenShift == b.greenShift
        && a.blueShift == b.blueShift;
}

// Bytes B, G, R, X in memory, what the frame-pixel kernels read and write.
constexpr bool hasFrameLayout(const PixelFormat& format)
{
    return format.bigEndian == 0 && sameChannels(format, kFrameFormat);
}

// Pixels of one rectangle that lie back to back in its image.
struct PixelRun
{
    size_t first; // index of the run's first pixel in the image
    size_t count;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t rows;
};

constexpr bool spansWholeRows(const Rect& rect, int32_t imageWidth)
{
    return rect.left == 0 && rect.right == imageWidth;
}

inline Rect clippedTo(const Rect& rect, const Image& image)
{
    return rect.intersected(Rect{0, 0, image.height, image.width});
}

// A rectangle inside an image of that width as one run when it spans whole rows, else one
// run per row.
template <typename Fn>
void forEachRun(const Rect& rect, int32_t imageWidth, Fn&& fn)
{
    if (rect.isEmpty())
        return;
    const size_t stride = size_t(imageWidth);
    if (spansWholeRows(rect, imageWidth)) {
        fn(PixelRun{size_t(rect.top) * stride, stride * size_t(rect.height()), 0, rect.top,
                    rect.width(), rect.height()});
        return;
    }
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        fn(PixelRun{size_t(y) * stride + size_t(rect.left), size_t(rect.width()), rect.left, y,
                    rect.width(), 1});
}

} // namespace Vonari
