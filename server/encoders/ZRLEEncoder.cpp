#include "encoders/ZRLEEncoder.h"

#include "base/IBuffer.h"
#include "encoders/ChannelFields.h"
#include "encoders/StoredPixel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <span>

namespace Vonari {

namespace {

constexpr size_t kZrleReservedBytes = 256 * 1024;
constexpr int32_t kMostPaletteColours = 127;
constexpr int32_t kMostPackedColours = 16;
constexpr uint8_t kRaw = 0;
constexpr uint8_t kSolid = 1;
constexpr uint8_t kRuns = 128;

// Bytes low to low + size - 1 of a 32-bit value.
uint32_t byteWindow(int32_t low, int32_t size)
{
    const uint32_t bytes = size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1;
    return bytes << (8 * low);
}

// Calls visit(colour, length) for every run of equal masked pixels of the tile in raster
// order; runs go on across the ends of rows. A visit answering false ends the walk there,
// the last run then unvisited; answers whether every run was visited.
template <int Bytes, typename Visit>
bool forEachRun(const uint8_t* origin, int32_t width, int32_t height, size_t rowStride,
                uint32_t mask, Visit&& visit)
{
    using Pixel = StoredPixel<Bytes>;
    uint32_t colour = Pixel::read(origin) & mask;
    int32_t length = 0;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = origin + size_t(y) * rowStride;
        for (int32_t x = 0; x < width; ++x, p += Bytes) {
            const uint32_t value = Pixel::read(p) & mask;
            if (value == colour) {
                ++length;
                continue;
            }
            if (!visit(colour, length))
                return false;
            colour = value;
            length = 1;
        }
    }
    return visit(colour, length);
}

} // namespace

ZRLEEncoder::ZRLEEncoder(IBuffer* writer, const PixelFormat& clientFormat, SharedColor* shared)
    : Encoder(writer, clientFormat, shared)
{
    zrleBytes.reserve(kZrleReservedBytes);
}

ZRLEEncoder::~ZRLEEncoder() = default;

void ZRLEEncoder::chooseCpixel()
{
    const PixelFormat& format = clientFormat;
    const int32_t pixelBytes = std::clamp(int32_t(format.bpp) / 8, 1, 4);
    uint32_t colourBits = placeField(format.redMax, format.redShift)
        | placeField(format.greenMax, format.greenShift)
        | placeField(format.blueMax, format.blueShift);
    colourBits &= byteWindow(0, pixelBytes);
    const int32_t colourDepth = std::bit_width(unsigned(format.redMax))
        + std::bit_width(unsigned(format.greenMax)) + std::bit_width(unsigned(format.blueMax));

    int32_t size = 3;
    int32_t low = 0; // the least significant byte of the pixel value taken
    if (colourDepth <= 8)
        size = 1;
    else if (colourDepth <= 16)
        size = 2;
    else if (pixelBytes == 4 && (colourBits & 0xFF000000u) != 0) {
        if ((colourBits & 0xFFu) != 0)
            size = 4;
        else
            low = 1;
    }
    size = std::min(size, pixelBytes);
    // Colour bits outside those bytes would be lost: take the fewest bytes that hold them all.
    if ((colourBits & ~byteWindow(low, size)) != 0) {
        low = std::countr_zero(colourBits) / 8;
        size = (31 - std::countl_zero(colourBits)) / 8 - low + 1;
    }
    cpixelSize = size;
    // Stored pixels keep the format's byte order; three-byte ones are lowest byte first.
    const bool reversed = format.bigEndian != 0 && (pixelBytes == 2 || pixelBytes == 4);
    cpixelOffset = reversed ? pixelBytes - low - size : low;
}

bool ZRLEEncoder::encode(const Rect& rect, const Image* frame)
{
    const Image* pixels = clientPixels(rect, frame);
    if (pixels == nullptr)
        return false;
    const Image& image = *pixels;
    zrleBytes.clear();
    chooseCpixel();
    if (!withStoredPixelBytes(image.format.bpp,
                              [&]<int Bytes>() { codeTiles<Bytes>(rect, image); }))
        return false;
    if (!stream.compress(zrleBytes.data(), zrleBytes.size()))
        return false;
    const std::span<const uint8_t> packed = stream.output();
    writer->put(uint32_t(packed.size()));
    writer->writeRawData(reinterpret_cast<const char*>(packed.data()), int(packed.size()));
    return true;
}

template <int Bytes>
void ZRLEEncoder::codeTiles(const Rect& rect, const Image& image)
{
    // Pixels count as equal when their cpixels are, whatever their padding bits hold.
    const uint32_t mask = storedColourMask<Bytes>(clientFormat)
        & byteWindow(cpixelOffset, cpixelSize);
    const size_t rowStride = image.stride();
    for (int32_t top = rect.top; top < rect.bottom; top += kTileSize) {
        const int32_t height = std::min(kTileSize, rect.bottom - top);
        for (int32_t left = rect.left; left < rect.right; left += kTileSize) {
            const int32_t width = std::min(kTileSize, rect.right - left);
            const uint8_t* origin = image.data() + size_t(top) * rowStride + size_t(left) * Bytes;
            codeTile<Bytes>(origin, width, height, rowStride, mask);
        }
    }
}

template <int Bytes>
void ZRLEEncoder::codeTile(const uint8_t* origin, int32_t width, int32_t height,
                           size_t rowStride, uint32_t mask)
{
    // One pass: the tally by runs, and the length of the plain run-length coding, which is
    // written only when chosen. A run takes its cpixel and a byte for every 255 of its length
    // after the first, and one more. Both only grow: once the runs are no shorter than raw and
    // there are too many colours for a packed palette, raw has won and the pass ends there.
    tally.reset();
    tally.maxColors = kMostPaletteColours;
    const size_t cpixel = size_t(cpixelSize);
    const size_t raw = 1 + size_t(width) * size_t(height) * cpixel;
    size_t plainRuns = 1;
    bool counting = true;
    const bool whole = forEachRun<Bytes>(
        origin, width, height, rowStride, mask, [&](uint32_t colour, int32_t length) {
            if (counting && tally.add(colour, length) == 0)
                counting = false;
            plainRuns += cpixel + size_t(length - 1) / 255 + 1;
            return plainRuns < raw || (counting && tally.numColors <= kMostPackedColours);
        });
    if (!whole) {
        writeRaw<Bytes>(origin, width, height, rowStride);
        return;
    }
    const int32_t colours = counting ? tally.numColors : 0;
    if (colours == 1) {
        zrleBytes.push_back(kSolid);
        appendCpixel(zrleBytes, tally.colour(0));
        return;
    }

    size_t packedPalette = std::numeric_limits<size_t>::max();
    if (colours >= 2 && colours <= kMostPackedColours) {
        const int32_t indexBits = colours == 2 ? 1 : colours <= 4 ? 2 : 4;
        const size_t rowBytes = (size_t(width) * size_t(indexBits) + 7) / 8;
        packedPalette = 1 + size_t(colours) * cpixel + size_t(height) * rowBytes;
    }
    const size_t best = std::min(packedPalette, raw); // a tie goes to raw
    if (plainRuns < best) {
        if (colours > kMostPackedColours)
            writePaletteRuns<Bytes>(origin, width, height, rowStride, mask, colours, plainRuns);
        else
            writePlainRuns<Bytes>(origin, width, height, rowStride, mask, plainRuns);
    } else if (packedPalette < raw) {
        writePackedPalette<Bytes>(origin, width, height, rowStride, mask, colours);
    } else {
        writeRaw<Bytes>(origin, width, height, rowStride);
    }
}

template <int Bytes>
void ZRLEEncoder::writePackedPalette(const uint8_t* origin, int32_t width, int32_t height,
                                     size_t rowStride, uint32_t mask, int32_t colours)
{
    using Pixel = StoredPixel<Bytes>;
    zrleBytes.push_back(uint8_t(colours));
    indexPalette(colours);
    const int32_t indexBits = colours == 2 ? 1 : colours <= 4 ? 2 : 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* p = origin + size_t(y) * rowStride;
        uint32_t byte = 0;
        int32_t used = 0;
        for (int32_t x = 0; x < width; ++x, p += Bytes) {
            byte |= uint32_t(paletteIndex(Pixel::read(p) & mask)) << (8 - indexBits - used);
            used += indexBits;
            if (used == 8) {
                zrleBytes.push_back(uint8_t(byte));
                byte = 0;
                used = 0;
            }
        }
        if (used != 0)
            zrleBytes.push_back(uint8_t(byte));
    }
}

template <int Bytes>
void ZRLEEncoder::writePaletteRuns(const uint8_t* origin, int32_t width, int32_t height,
                                   size_t rowStride, uint32_t mask, int32_t colours,
                                   size_t plainRuns)
{
    zrleBytes.push_back(uint8_t(kRuns + colours));
    indexPalette(colours);
    // An index byte is no longer than a cpixel, so the runs take less room than plain ones.
    const size_t start = zrleBytes.size();
    zrleBytes.resize(start + plainRuns);
    uint8_t* out = zrleBytes.data() + start;
    forEachRun<Bytes>(origin, width, height, rowStride, mask,
                      [&](uint32_t colour, int32_t length) {
                          const uint8_t index = paletteIndex(colour);
                          if (length == 1) {
                              *out++ = index;
                              return true;
                          }
                          *out++ = uint8_t(index | kRuns);
                          out = putRunLength(out, length);
                          return true;
                      });
    zrleBytes.resize(size_t(out - zrleBytes.data()));
}

template <int Bytes>
void ZRLEEncoder::writePlainRuns(const uint8_t* origin, int32_t width, int32_t height,
                                 size_t rowStride, uint32_t mask, size_t plainRuns)
{
    const size_t start = zrleBytes.size();
    zrleBytes.resize(start + plainRuns);
    uint8_t* out = zrleBytes.data() + start;
    *out++ = kRuns;
    forEachRun<Bytes>(origin, width, height, rowStride, mask,
                      [&](uint32_t colour, int32_t length) {
                          out = putRunLength(putCpixel(out, colour), length);
                          return true;
                      });
}

template <int Bytes>
void ZRLEEncoder::writeRaw(const uint8_t* origin, int32_t width, int32_t height,
                           size_t rowStride)
{
    zrleBytes.push_back(kRaw);
    const size_t cpixel = size_t(cpixelSize);
    const size_t start = zrleBytes.size();
    zrleBytes.resize(start + size_t(width) * size_t(height) * cpixel);
    uint8_t* out = zrleBytes.data() + start;
    const size_t rowBytes = size_t(width) * cpixel;
    for (int32_t y = 0; y < height; ++y, out += rowBytes) {
        const uint8_t* p = origin + size_t(y) * rowStride + cpixelOffset;
        if (cpixel == Bytes) {
            std::memcpy(out, p, rowBytes);
            continue;
        }
        uint8_t* to = out;
        int32_t x = 0;
        // Three of four bytes: whole pixels copied, each overwriting the spare byte of the one
        // before; the row's last cpixel alone, so that nothing lands past the row.
        if (Bytes == 4 && cpixel == 3) {
            for (; x + 1 < width; ++x, p += Bytes, to += cpixel)
                std::memcpy(to, p, Bytes);
        }
        for (; x < width; ++x, p += Bytes, to += cpixel)
            std::memcpy(to, p, cpixel);
    }
}

void ZRLEEncoder::appendCpixel(std::vector<uint8_t>& to, uint32_t stored) const
{
    const size_t at = to.size();
    to.resize(at + size_t(cpixelSize));
    putCpixel(to.data() + at, stored);
}

uint8_t* ZRLEEncoder::putCpixel(uint8_t* out, uint32_t stored) const
{
    const uint32_t value = stored >> (8 * cpixelOffset);
    for (int32_t i = 0; i < cpixelSize; ++i)
        *out++ = uint8_t(value >> (8 * i));
    return out;
}

uint8_t* ZRLEEncoder::putRunLength(uint8_t* out, int32_t length)
{
    int32_t rest = length - 1;
    for (; rest >= 255; rest -= 255)
        *out++ = 255;
    *out++ = uint8_t(rest);
    return out;
}

namespace {

size_t indexSlot(uint32_t colour)
{
    return (colour * 2654435761u) >> 24;
}

} // namespace

void ZRLEEncoder::indexPalette(int32_t colours)
{
    if (++indexStamp == 0) {
        indexStamps.fill(0);
        indexStamp = 1;
    }
    for (int32_t i = 0; i < colours; ++i) {
        const uint32_t colour = tally.colour(i);
        appendCpixel(zrleBytes, colour);
        size_t slot = indexSlot(colour);
        while (indexStamps[slot] == indexStamp)
            slot = (slot + 1) % kIndexSlots;
        indexStamps[slot] = indexStamp;
        indexColours[slot] = colour;
        indexValues[slot] = uint8_t(i);
    }
}

uint8_t ZRLEEncoder::paletteIndex(uint32_t colour) const
{
    size_t slot = indexSlot(colour);
    while (indexStamps[slot] != indexStamp || indexColours[slot] != colour)
        slot = (slot + 1) % kIndexSlots;
    return indexValues[slot];
}

} // namespace Vonari
