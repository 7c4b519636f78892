/*
 * Turns the payload of one ZlibHex rectangle back into pixels of an Image and tallies the kinds of
 * tile it met. decode checks the frame and the rectangle, then walks the tiles row by row with a
 * single PayloadReader; decodeTile picks raw or Hextile drawing from the subencoding byte and goes
 * through inflateBlock when the tile is compressed. The two inflate streams carry their state from
 * one decode call to the next, whereas the background and foreground carry only from tile to tile
 * within a rectangle. A false from a tile ends the rectangle there.
 */
#include "support/ZlibHexDecoder.h"

#include "links/ILink.h"
#include "support/InflateStream.h"

#include <algorithm>
#include <cstring>

namespace Vonari {

namespace {

constexpr int kTileSize = 16;

// Subencoding bits: Hextile's five, then the two that mark a compressed tile.
constexpr uint8_t kRaw = 1;
constexpr uint8_t kBackgroundSpecified = 2;
constexpr uint8_t kForegroundSpecified = 4;
constexpr uint8_t kAnySubrects = 8;
constexpr uint8_t kSubrectsColoured = 16;
constexpr uint8_t kZlibRaw = 0x20;
constexpr uint8_t kZlibHex = 0x40;
// The union of the seven flags above; the one bit left over, 0x80, makes decodeTile refuse the
// tile.
constexpr uint8_t kKnownBits = 0x7F;

// Copies the colour's bytes as they are stored, so colour must hold bytesPerPixel() bytes in the
// frame's own layout. Nothing is clipped: callers pass a rectangle already known to lie in the
// frame.
void fillRect(Image& frame, const Rect& rect, const uint8_t* colour)
{
    const size_t bytes = size_t(frame.bytesPerPixel());
    for (int32_t y = rect.top; y < rect.bottom; ++y) {
        uint8_t* p = frame.data() + frame.stride() * size_t(y) + size_t(rect.left) * bytes;
        for (int32_t x = rect.left; x < rect.right; ++x, p += bytes)
            std::memcpy(p, colour, bytes);
    }
}

} // namespace

ZlibHexDecoder::ZlibHexDecoder(int byteOrder)
    : byteOrder(byteOrder),
      rawStream(std::make_unique<InflateStream>()),
      hextileStream(std::make_unique<InflateStream>())
{
}

ZlibHexDecoder::~ZlibHexDecoder() = default;

bool ZlibHexDecoder::decode(std::span<const uint8_t> payload, const Rect& rect, Image& frame)
{
    pixelBytes = frame.bytesPerPixel();
    // background and foreground have room for four bytes, and pixels are copied as whole bytes, so
    // other formats are refused before the payload is read.
    if (frame.isEmpty() || frame.format.bpp % 8 != 0 || pixelBytes < 1 || pixelBytes > 4)
        return false;
    // Rect lists top, left, bottom, right, hence height before width. Since each tile is cut from
    // rect, this one check keeps the drawing below inside the frame.
    if (rect.isEmpty() || !Rect{0, 0, frame.height, frame.width}.contains(rect))
        return false;

    // Hextile's colours hold within a rectangle only.
    haveBackground = false;
    haveForeground = false;
    PayloadReader input{payload};
    // Tiles at the right and bottom edges are cut short: a rectangle 40 wide and 20 high gives
    // widths 16, 16, 8 and heights 16, 4.
    for (int32_t top = rect.top; top < rect.bottom; top += kTileSize) {
        for (int32_t left = rect.left; left < rect.right; left += kTileSize) {
            const Rect tile{top, left, std::min(top + kTileSize, rect.bottom),
                            std::min(left + kTileSize, rect.right)};
            if (!decodeTile(input, tile, frame))
                return false;
        }
    }
    return input.atEnd();
}

bool ZlibHexDecoder::decodeTile(PayloadReader& input, const Rect& tile, Image& frame)
{
    std::span<const uint8_t> head;
    if (!input.take(1, head) || (head[0] & ~kKnownBits) != 0)
        return false;
    const uint8_t subencoding = head[0];
    std::span<const uint8_t> data;

    // The writer sends a raw tile's byte alone; after one, neither colour is known.
    if ((subencoding & (kZlibRaw | kRaw)) != 0) {
        // The whole byte is compared, not the bit, so a raw flag mixed with another one, such as
        // 0x21 or 0x22, ends in the refusal below.
        if (subencoding == kZlibRaw) {
            if (!inflateBlock(input, *rawStream, data))
                return false;
            ++counts.compressedRaw;
        } else if (subencoding == kRaw) {
            if (!input.take(size_t(tile.area()) * size_t(pixelBytes), data))
                return false;
            ++counts.raw;
        } else {
            return false;
        }
        haveBackground = false;
        haveForeground = false;
        return drawRaw(data, tile, frame);
    }

    if ((subencoding & kZlibHex) != 0) {
        if (!inflateBlock(input, *hextileStream, data))
            return false;
        ++counts.compressedHextile;
        // The inflated bytes get a reader of their own, so the tile must use up its block exactly
        // and cannot run on into the payload. A byte of 0x42 is drawn as 0x02: a background and
        // nothing else.
        PayloadReader inflatedData{data};
        return drawHextile(uint8_t(subencoding & ~kZlibHex), inflatedData, tile, frame)
            && inflatedData.atEnd();
    }
    ++counts.plainHextile;
    return drawHextile(subencoding, input, tile, frame);
}

bool ZlibHexDecoder::inflateBlock(PayloadReader& input, InflateStream& stream,
                                  std::span<const uint8_t>& out)
{
    std::span<const uint8_t> length;
    std::span<const uint8_t> block;
    if (!input.take(2, length))
        return false;
    // The bytes 01 2C mean 300 in big-endian order; in little-endian order 300 is written 2C 01.
    const size_t blockSize = byteOrder == ILink::BigEndian ? size_t(length[0]) << 8 | length[1]
                                                           : size_t(length[1]) << 8 | length[0];
    size_t produced = 0;
    // The block is taken before the stream sees it, so a payload cut short does not advance the
    // stream. The result is a view into `inflated`, good until the next call overwrites that
    // buffer.
    if (!input.take(blockSize, block) || !stream.inflateInto(block, inflated, produced))
        return false;
    out = std::span<const uint8_t>(inflated).first(produced);
    return true;
}

bool ZlibHexDecoder::drawRaw(std::span<const uint8_t> data, const Rect& tile, Image& frame)
{
    const size_t row = size_t(tile.width()) * size_t(pixelBytes);
    // A plain raw tile was taken by this very size; the check matters for an inflated block, whose
    // length the sender decides.
    if (data.size() != row * size_t(tile.height()))
        return false;
    const size_t left = size_t(tile.left) * size_t(pixelBytes);
    for (int32_t y = tile.top; y < tile.bottom; ++y) {
        std::memcpy(frame.data() + frame.stride() * size_t(y) + left,
                    data.data() + row * size_t(y - tile.top), row);
    }
    return true;
}

bool ZlibHexDecoder::drawHextile(uint8_t subencoding, PayloadReader& data, const Rect& tile,
                                 Image& frame)
{
    const size_t size = size_t(pixelBytes);
    std::span<const uint8_t> field;
    bool carried = false;
    if ((subencoding & kBackgroundSpecified) != 0) {
        if (!data.take(size, field))
            return false;
        std::copy(field.begin(), field.end(), background.begin());
        haveBackground = true;
    } else if (!haveBackground) {
        return false;
    } else {
        carried = true;
    }
    if ((subencoding & kForegroundSpecified) != 0) {
        if (!data.take(size, field))
            return false;
        std::copy(field.begin(), field.end(), foreground.begin());
        haveForeground = true;
    }
    // The background covers the whole tile first and the subrectangles go over it in order, so
    // where they overlap the later one shows.
    fillRect(frame, tile, background.data());

    size_t count = 0;
    if ((subencoding & kAnySubrects) != 0) {
        if (!data.take(1, field))
            return false;
        count = field[0];
    }
    const bool coloured = (subencoding & kSubrectsColoured) != 0;
    // A missing foreground matters only when a subrectangle needs it; a count of 0 or coloured
    // subrectangles do without.
    if (count > 0 && !coloured) {
        if (!haveForeground)
            return false;
        carried = carried || (subencoding & kForegroundSpecified) == 0;
    }
    for (size_t i = 0; i < count; ++i) {
        std::span<const uint8_t> colour;
        if (coloured && !data.take(size, colour))
            return false;
        if (!data.take(2, field))
            return false;
        // Position and size are packed in four-bit halves, the size less one: the bytes 3A 12 give
        // x 3, y 10, width 2, height 3.
        const int32_t x = field[0] >> 4;
        const int32_t y = field[0] & 15;
        const int32_t width = (field[1] >> 4) + 1;
        const int32_t height = (field[1] & 15) + 1;
        // The halves can reach 15 + 16 = 31, past even a full tile, so each subrectangle is
        // checked against the tile's real size before it is painted.
        if (x + width > tile.width() || y + height > tile.height())
            return false;
        const Rect subrect{tile.top + y, tile.left + x, tile.top + y + height,
                           tile.left + x + width};
        fillRect(frame, subrect, coloured ? colour.data() : foreground.data());
    }
    // A tile that announces subrectangles but counts 0 of them is solid too.
    counts.solid += count == 0 ? 1 : 0;
    counts.carriedColour += carried ? 1 : 0;
    return true;
}

} // namespace Vonari
