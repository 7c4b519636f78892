/*
 * Decides how a frame's pixels can reach libjpeg and converts those it is not given directly.
 * classifyJpegSource picks out two 32-bit layouts, and libjpegLayout finds further byte orders
 * that can be read in place. greyFromPixels and rgbFromPixels write tightly packed rows into the
 * caller's buffer, for which jpegScratch offers room, and share forEachScaledPixel for general
 * formats. State that lasts between calls is one warning flag per engine and one scratch buffer
 * per thread.
 */
#include "encoders/JpegPixels.h"

#include "base/Log.h"
#include "encoders/ColorSIMD.h"
#include "encoders/PixelAccess.h"

#include <atomic>
#include <vector>

namespace Vonari {

namespace {

// Red in the lowest byte of the value, so a little-endian pixel lies in memory as R, G, B, X.
constexpr PixelFormat kRgbxFormat{.redShift = 0, .greenShift = 8, .blueShift = 16};

// Indexed by JpegEngine's value.
std::atomic<bool> warned[2];

// A channel of a pixel value scaled to 0..255; a channel without bits counts as 0.
uint32_t scaled(uint32_t value, uint16_t maximum, uint8_t shift)
{
    // With maximum 31 a channel of 31 gives 255 and one of 16 gives 16 * 255 / 31 = 131. The
    // product fits in 32 bits even for a maximum of 65535.
    return maximum == 0 ? 0 : ((value >> shift) & maximum) * 255u / maximum;
}

struct Channels
{
    uint32_t red;
    uint32_t green;
    uint32_t blue;
};

// Calls write(channels, index) for every pixel of rect, index counting from 0 in row order.
template <typename Write>
void forEachScaledPixel(const Image& image, const Rect& rect, Write&& write)
{
    const PixelFormat& f = image.format;
    // The pixel layout is chosen once, outside the loops, and the lambda is compiled for each
    // layout it is called with.
    withPixelLayout(f, [&](auto layout) {
        const size_t stride = image.stride();
        size_t index = 0;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            const uint8_t* pixel = image.data() + size_t(y) * stride
                                 + size_t(rect.left) * size_t(layout.kBytes);
            for (int32_t x = rect.left; x < rect.right; ++x, pixel += layout.kBytes) {
                const uint32_t value = layout.read(pixel);
                // index ignores the image's stride, so what write stores by it comes out without
                // gaps between rows.
                write(Channels{scaled(value, f.redMax, f.redShift),
                               scaled(value, f.greenMax, f.greenShift),
                               scaled(value, f.blueMax, f.blueShift)},
                      index++);
            }
        }
    });
}

} // namespace

// Converted only rules out the two direct layouts; compressArea still asks libjpegLayout before it
// converts colour pixels.
JpegSource classifyJpegSource(const PixelFormat& format)
{
    if (hasFrameLayout(format))
        return JpegSource::Bgrx;
    // Shifts give places within the value, not in memory, so the same shifts in big-endian order
    // are a different layout.
    if (format.bigEndian == 0 && sameChannels(format, kRgbxFormat))
        return JpegSource::Rgbx;
    return JpegSource::Converted;
}

std::optional<JpegCompressor::Layout> libjpegLayout(const PixelFormat& format)
{
    using Layout = JpegCompressor::Layout;
    // Where red, green and blue lie among a pixel's bytes in memory.
    struct Order
    {
        int bytes;
        int red;
        int green;
        int blue;
        Layout layout;
    };
    constexpr Order kOrders[] = {
        {4, 2, 1, 0, Layout::Bgrx}, {4, 0, 1, 2, Layout::Rgbx}, {4, 1, 2, 3, Layout::Xrgb},
        {4, 3, 2, 1, Layout::Xbgr}, {3, 0, 1, 2, Layout::Rgb},  {3, 2, 1, 0, Layout::Bgr},
    };
    const int bytes = format.bpp / 8;
    // libjpeg takes these samples as full bytes, so a channel with any other maximum would need
    // scaling first.
    if ((format.bpp != 24 && format.bpp != 32) || format.redMax != 255 || format.greenMax != 255
        || format.blueMax != 255)
        return std::nullopt;
    // 24-bit pixels are read least significant byte first in either byte order, as the
    // scalar conversion reads them.
    const bool swapped = format.bigEndian != 0 && bytes == 4;
    const auto byteOf = [&](uint8_t shift) {
        // A channel that straddles bytes or lies beyond the pixel gets -1, which matches no entry
        // of kOrders.
        if (shift % 8 != 0 || shift / 8 >= bytes)
            return -1;
        return swapped ? bytes - 1 - shift / 8 : shift / 8;
    };
    // Shifts 16, 8, 0 in a little-endian 32-bit pixel give bytes 2, 1, 0, which is Bgrx;
    // big-endian they give 1, 2, 3, which is Xrgb.
    const int red = byteOf(format.redShift);
    const int green = byteOf(format.greenShift);
    const int blue = byteOf(format.blueShift);
    for (const Order& order : kOrders) {
        if (order.bytes == bytes && order.red == red && order.green == green
            && order.blue == blue)
            return order.layout;
    }
    return std::nullopt;
}

void warnNoFastPath(JpegEngine engine, const char* label, const PixelFormat& format)
{
    // exchange returns the earlier value, so one caller per engine logs even when threads race. A
    // different format later on is not reported for that engine.
    if (warned[int(engine)].exchange(true))
        return;
    logError("[enc] %s: no fast path for this frame - %dbpp max(%d,%d,%d) shift(%d,%d,%d)%s",
             label, int(format.bpp), int(format.redMax), int(format.greenMax),
             int(format.blueMax), int(format.redShift), int(format.greenShift),
             int(format.blueShift), format.bigEndian != 0 ? " big-endian" : "");
}

uint8_t* jpegScratch(size_t bytes)
{
    // Kept for the thread's life and never shrunk. A later call on the same thread returns the
    // same storage, or moves it when it grows, so a pointer is good only until then.
    thread_local std::vector<uint8_t> scratch;
    if (scratch.size() < bytes)
        scratch.resize(bytes);
    return scratch.data();
}

void greyFromPixels(const Image& image, const Rect& rect, uint8_t* grey)
{
    const JpegSource source = classifyJpegSource(image.format);
    if (source != JpegSource::Converted) {
        const size_t width = size_t(rect.width());
        // row steps by the image's stride while grey steps by the width, which packs the output.
        const uint8_t* row = image.data() + size_t(rect.top) * image.stride() + size_t(rect.left) * 4;
        for (int32_t y = rect.top; y < rect.bottom; ++y, row += image.stride(), grey += width)
            source == JpegSource::Bgrx ? lumaBGRX(row, grey, width) : lumaRGBX(row, grey, width);
        return;
    }
    const bool redOnly = isGreyFormat(image.format);
    forEachScaledPixel(image, rect, [&](const Channels& c, size_t index) {
        // The weights add up to 256, so white stays 255 * 256 >> 8 = 255, and pure red becomes 77
        // * 255 >> 8 = 76.
        grey[index] = uint8_t(redOnly ? c.red : (77 * c.red + 150 * c.green + 29 * c.blue) >> 8);
    });
}

void rgbFromPixels(const Image& image, const Rect& rect, uint8_t* rgb)
{
    // Without green and blue bits scaled gives 0 for both; copying red into all three keeps such
    // pixels grey instead of red.
    const bool redOnly = image.format.greenMax == 0 && image.format.blueMax == 0;
    forEachScaledPixel(image, rect, [&](const Channels& c, size_t index) {
        uint8_t* out = rgb + index * 3;
        out[0] = uint8_t(c.red);
        out[1] = uint8_t(redOnly ? c.red : c.green);
        out[2] = uint8_t(redOnly ? c.red : c.blue);
    });
}

} // namespace Vonari
