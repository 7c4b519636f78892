/*
 * Checks a decoded framebuffer against its source one pixel at a time and words the first
 * difference found. Each pixel is either outside the rectangles, where its raw bytes must be zero,
 * or inside, where its channels are extracted and compared with the source's 8-bit levels. The
 * scan runs row by row from the top left, so the reported pixel is the topmost one, and the
 * leftmost in its row.
 */
#include "support/PixelMismatch.h"

#include <bit>
#include <cstdint>
#include <string>

namespace Vonari {

namespace {

struct Channel
{
    const char* name;
    uint32_t max;
    int shift;
    int frameByte; // where the channel sits in a frame pixel
};

// Assembles the pixel from its bytes, so the host's own byte order plays no part. The bytes 0x12
// 0x34 give 0x1234 when big-endian and 0x3412 otherwise.
uint32_t pixelValue(const uint8_t* p, const PixelFormat& format)
{
    const int bytes = format.bpp / 8;
    // Three-byte pixels are lowest byte first in either byte order.
    const bool bigEndian = format.bigEndian != 0 && bytes != 3;
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= uint32_t(p[i]) << (8 * (bigEndian ? bytes - 1 - i : i));
    return value;
}

// Rounded to nearest, or the top bits: either is a faithful rendering of the source level.
bool matchesPrecision(uint32_t decoded, uint32_t level, uint32_t max)
{
    // The two renderings can differ: level 250 with a maximum of 31 rounds to 30, while its top
    // five bits give 31. Both are accepted.
    const uint32_t nearest = (127 + level * max) / 255;
    const int bits = std::bit_width(max);
    // A channel wider than 8 bits has no top-bits rendering of an 8-bit level, so only the rounded
    // value counts.
    const uint32_t topBits = bits <= 8 ? level >> (8 - bits) : nearest;
    return decoded == nearest || decoded == topBits;
}

// Right and bottom are exclusive: a rectangle from left 0 to right 4 covers columns 0 to 3.
bool covered(const std::vector<Rect>& rects, int32_t x, int32_t y)
{
    for (const Rect& rect : rects) {
        if (x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
            return true;
    }
    return false;
}

} // namespace

std::string firstPixelMismatch(const Image& decoded, const Image& source,
                               const std::vector<Rect>& rects)
{
    // Later code reads both images at the same coordinates and takes four bytes per source pixel,
    // so sizes and source format must be settled first.
    if (decoded.isEmpty() || source.isEmpty() || decoded.width != source.width
        || decoded.height != source.height || !source.hasFormat(kFrameFormat))
        return "the images differ in size, or the source is not a frame-format image";

    const PixelFormat& format = decoded.format;
    const Channel channels[] = {
        {"red", format.redMax, format.redShift, 2},
        {"green", format.greenMax, format.greenShift, 1},
        {"blue", format.blueMax, format.blueShift, 0},
    };
    const int bytes = decoded.bytesPerPixel();
    const auto at = [](int32_t x, int32_t y) {
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): ";
    };
    for (int32_t y = 0; y < decoded.height; ++y) {
        for (int32_t x = 0; x < decoded.width; ++x) {
            // Rows are stepped by each image's own stride, which need not equal the width times
            // the pixel size.
            const uint8_t* got = decoded.data() + decoded.stride() * size_t(y) + size_t(x * bytes);
            const uint8_t* want = source.data() + source.stride() * size_t(y) + size_t(x * 4);
            if (!covered(rects, x, y)) {
                // Raw bytes are tested here, so bits that belong to no channel must be zero too.
                // The framebuffer has to start out zeroed for this to hold.
                for (int i = 0; i < bytes; ++i) {
                    if (got[i] != 0)
                        return at(x, y) + "drawn outside every rectangle";
                }
                continue;
            }
            const uint32_t value = pixelValue(got, format);
            for (const Channel& channel : channels) {
                const uint32_t level = want[channel.frameByte];
                // The maximum doubles as the mask, which works for maxima of the form 2^n - 1,
                // such as 31 or 63.
                const uint32_t field = (value >> channel.shift) & channel.max;
                // A channel with a maximum of 0 carries no information and is skipped.
                if (channel.max != 0 && !matchesPrecision(field, level, channel.max))
                    return at(x, y) + channel.name + " is " + std::to_string(field) + " of "
                        + std::to_string(channel.max) + ", the source's " + std::to_string(level)
                        + " of 255";
            }
        }
    }
    return {};
}

} // namespace Vonari
