/*
 * Decodes one ZRLE rectangle into an Image. decode first works out from the pixel format how many
 * bytes a cpixel has and where they sit in a stored pixel, then inflates the payload's single
 * block and hands the result tile by tile to decodeTile. That reads each subencoding's data and
 * paints through putRun and putPixel, which depend on the cpixel sizes decode has set. The inflate
 * stream keeps its state between calls, so rectangles must arrive in the order they were written.
 */
#include "support/ZrleDecoder.h"

#include "links/ILink.h"
#include "support/InflateStream.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace Vonari {

namespace {

constexpr int32_t kTileSize = 64;

constexpr uint8_t kRawTile = 0;
constexpr uint8_t kSolidTile = 1;
constexpr uint8_t kMostPackedColours = 16;
constexpr uint8_t kPlainRuns = 128;
constexpr uint8_t kFewestRunColours = 2; // palette runs: 128 + the palette's size

// Shifting a 32-bit value by 32 or more is undefined, so such a channel counts as having no bits.
// A max of 31 at shift 11 gives 0xF800.
uint32_t channelBits(uint16_t max, uint8_t shift)
{
    return shift < 32 ? uint32_t(max) << shift : 0;
}

// Run-length bytes: 255 for each 255 of the length less one, then the remainder.
bool takeRunLength(PayloadReader& tiles, size_t& length)
{
    // The sum starts at 1 because lengths are sent less one: 255, 44 makes 1 + 255 + 44 = 300, and
    // 256 needs a closing zero, 255, 0.
    length = 1;
    uint8_t byte = 255;
    while (byte == 255) {
        if (!tiles.takeByte(byte))
            return false;
        length += byte;
    }
    return true;
}

} // namespace

ZrleDecoder::ZrleDecoder(int byteOrder)
    : byteOrder(byteOrder), stream(std::make_unique<InflateStream>())
{
}

ZrleDecoder::~ZrleDecoder() = default;

bool ZrleDecoder::decode(std::span<const uint8_t> payload, const Rect& rect, Image& frame)
{
    pixelBytes = size_t(frame.bytesPerPixel());
    if (frame.isEmpty() || frame.format.bpp % 8 != 0 || pixelBytes < 1 || pixelBytes > 4)
        return false;
    if (rect.isEmpty() || !Rect{0, 0, frame.height, frame.width}.contains(rect))
        return false;

    const PixelFormat& format = frame.format;
    // Four bytes are handled apart because 1u << 32 would be undefined; the window below does the
    // same.
    const uint32_t pixelMask = pixelBytes == 4 ? ~0u : (1u << (8 * pixelBytes)) - 1;
    const uint32_t colourBits = (channelBits(format.redMax, format.redShift)
                                 | channelBits(format.greenMax, format.greenShift)
                                 | channelBits(format.blueMax, format.blueShift))
        & pixelMask;
    // The depth is counted from the channel maxima, not taken from the format: 31, 63, 31 give 5 +
    // 6 + 5 = 16, so two bytes.
    const int depth = std::bit_width(unsigned(format.redMax))
        + std::bit_width(unsigned(format.greenMax)) + std::bit_width(unsigned(format.blueMax));
    size_t low = 0; // the cpixel's lowest byte, in pixel-value terms
    size_t size = depth <= 8 ? 1 : depth <= 16 ? 2 : 3;
    // Colour in the top byte of a 32-bit pixel: with shifts 8, 16 and 24 and maxima of 255 the
    // lowest byte is free, so the three bytes start at 1. If the lowest byte holds colour as well,
    // all four are needed.
    if (size == 3 && pixelBytes == 4 && (colourBits >> 24) != 0) {
        if ((colourBits & 0xFF) != 0)
            size = 4;
        else
            low = 1;
    }
    size = std::min(size, pixelBytes);
    const uint32_t window = size == 4 ? ~0u : ((1u << (8 * size)) - 1) << (8 * low);
    // Few colour bits can still be spread wide. Maxima 7, 7, 3 at shifts 16, 8, 0 are 8 bits deep,
    // which gives one byte, but cover 0x070703; the span from the lowest to the highest used byte
    // then makes it three.
    if (colourBits != 0 && (colourBits & ~window) != 0) {
        low = size_t(std::countr_zero(colourBits)) / 8;
        size = size_t(std::bit_width(colourBits) - 1) / 8 - low + 1;
    }
    cpixelBytes = size;
    // 16- and 32-bit pixels are stored in the format's byte order; 24-bit ones lowest byte first.
    const bool reversed = format.bigEndian != 0 && (pixelBytes == 2 || pixelBytes == 4);
    // In reversed storage the highest byte comes first, so the offset is counted from the other
    // end: low 0 and size 3 in a 4-byte pixel start at byte 1.
    cpixelOffset = reversed ? pixelBytes - low - size : low;

    std::span<const uint8_t> lengthField;
    PayloadReader input{payload};
    if (!input.take(4, lengthField))
        return false;
    size_t length = 0;
    for (size_t i = 0; i < 4; ++i)
        length = length << 8 | lengthField[byteOrder == ILink::BigEndian ? i : 3 - i];
    std::span<const uint8_t> block;
    if (!input.take(length, block) || !input.atEnd())
        return false;
    // Room for raw tiles of the widest cpixels and the palette runs' worst case beside them.
    inflated.resize(size_t(rect.area()) * 8 + 4096);
    size_t produced = 0;
    if (!stream->inflateInto(block, inflated, produced))
        return false;

    // `inflated` is larger than the block's output, so the reader is limited to the bytes this
    // block produced.
    PayloadReader tiles{std::span<const uint8_t>(inflated).first(produced)};
    for (int32_t top = rect.top; top < rect.bottom; top += kTileSize) {
        for (int32_t left = rect.left; left < rect.right; left += kTileSize) {
            const Rect tile{top, left, std::min(top + kTileSize, rect.bottom),
                            std::min(left + kTileSize, rect.right)};
            if (!decodeTile(tiles, tile, frame))
                return false;
        }
    }
    return tiles.atEnd();
}

bool ZrleDecoder::decodeTile(PayloadReader& tiles, const Rect& tile, Image& frame)
{
    uint8_t subencoding = 0;
    if (!tiles.takeByte(subencoding))
        return false;
    const size_t pixels = size_t(tile.area());
    std::span<const uint8_t> data;

    if (subencoding == kRawTile) {
        if (!tiles.take(pixels * cpixelBytes, data))
            return false;
        for (size_t i = 0; i < pixels; ++i)
            putRun(frame, tile, i, 1, data.data() + i * cpixelBytes);
        return true;
    }
    if (subencoding == kSolidTile) {
        if (!tiles.take(cpixelBytes, data))
            return false;
        putRun(frame, tile, 0, pixels, data.data());
        return true;
    }
    if (subencoding <= kMostPackedColours) {
        const size_t colours = subencoding;
        const size_t bits = colours == 2 ? 1 : colours <= 4 ? 2 : 4;
        // Each row starts on a fresh byte: 10 pixels of 2 bits take 20 bits, rounded up to 3
        // bytes.
        const size_t rowBytes = (size_t(tile.width()) * bits + 7) / 8;
        if (!readPalette(tiles, colours) || !tiles.take(rowBytes * size_t(tile.height()), data))
            return false;
        for (int32_t y = 0; y < tile.height(); ++y) {
            for (int32_t x = 0; x < tile.width(); ++x) {
                const size_t bit = size_t(x) * bits;
                const uint8_t byte = data[size_t(y) * rowBytes + bit / 8];
                // The leftmost pixel sits in the highest bits. With 2 bits each, x = 1 starts at
                // bit 2 and is shifted down by 8 - 2 - 2 = 4.
                const size_t index = (byte >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                // The index can name more colours than there are: with three colours, two bits can
                // still say 3.
                if (index >= colours)
                    return false;
                putPixel(frame, tile.left + x, tile.top + y, &palette[index * cpixelBytes]);
            }
        }
        return true;
    }
    if (subencoding == kPlainRuns) {
        for (size_t at = 0; at < pixels;) {
            size_t length = 0;
            // A run may cross rows but not the end of the tile. `at` stays below `pixels` here, so
            // the subtraction cannot wrap.
            if (!tiles.take(cpixelBytes, data) || !takeRunLength(tiles, length)
                || length > pixels - at)
                return false;
            putRun(frame, tile, at, length, data.data());
            at += length;
        }
        return true;
    }
    // Refuses 17 to 127 and 129, the values that no branch gives a meaning.
    if (subencoding < kPlainRuns + kFewestRunColours)
        return false;
    // 130 means 2 colours and 255 means 127, so seven bits are enough for an index.
    const size_t colours = subencoding - kPlainRuns;
    if (!readPalette(tiles, colours))
        return false;
    for (size_t at = 0; at < pixels;) {
        uint8_t index = 0;
        size_t length = 1;
        if (!tiles.takeByte(index))
            return false;
        // The top bit says that a length follows; without it the byte is a single pixel, the
        // length of 1 set above.
        if ((index & 0x80) != 0 && !takeRunLength(tiles, length))
            return false;
        index &= 0x7F;
        if (index >= colours || length > pixels - at)
            return false;
        putRun(frame, tile, at, length, &palette[index * cpixelBytes]);
        at += length;
    }
    return true;
}

bool ZrleDecoder::readPalette(PayloadReader& tiles, size_t colours)
{
    std::span<const uint8_t> data;
    if (!tiles.take(colours * cpixelBytes, data))
        return false;
    palette.assign(data.begin(), data.end());
    return true;
}

void ZrleDecoder::putPixel(Image& frame, int32_t x, int32_t y, const uint8_t* cpixel) const
{
    uint8_t* pixel = frame.data() + frame.stride() * size_t(y) + size_t(x) * pixelBytes;
    std::memset(pixel, 0, pixelBytes);
    std::memcpy(pixel + cpixelOffset, cpixel, cpixelBytes);
}

void ZrleDecoder::putRun(Image& frame, const Rect& tile, size_t at, size_t length,
                         const uint8_t* cpixel) const
{
    const size_t width = size_t(tile.width());
    // Raster order within the tile: in a tile 64 wide, pixel 70 lands at column 6 of row 1.
    for (size_t i = at; i < at + length; ++i)
        putPixel(frame, tile.left + int32_t(i % width), tile.top + int32_t(i / width), cpixel);
}

} // namespace Vonari
