#include "encoders/HextileTileScan.h"

#include <array>
#include <bit>
#include <cstring>

namespace Vonari {

namespace {

int colourLimitFor(int bytesPerPixel)
{
    switch (bytesPerPixel) {
    case 1:
        return 50;
    case 2:
        return 52;
    default:
        return 56;
    }
}

// Bit x set where a[x] equals b[x], over a whole tile row: the compares run over a fixed
// length, which the compiler does in vector registers, and the flags are packed eight at a
// time by one multiplication.
uint32_t sameBits(const uint32_t* a, const uint32_t* b)
{
    constexpr int kRow = HextileTileScan::kTileSize;
    std::array<uint8_t, kRow> same;
    for (int x = 0; x < kRow; ++x)
        same[size_t(x)] = uint8_t(a[x] == b[x]);
    // Each byte of flags holds 0 or 1: the product gathers byte i's bit into bit 56 + i.
    constexpr uint64_t kGather = 0x0102040810204080ull;
    uint64_t low;
    uint64_t high;
    std::memcpy(&low, same.data(), 8);
    std::memcpy(&high, same.data() + 8, 8);
    return uint32_t((low * kGather) >> 56) | uint32_t((high * kGather) >> 56) << 8;
}

} // namespace

HextileTileScan::HextileTileScan(int bytesPerPixel)
    : colourLimit(colourLimitFor(bytesPerPixel))
    , pixelBytes(bytesPerPixel)
{
}

void HextileTileScan::record(int x, int y, int w, int h, uint32_t colour)
{
    subrectColours[size_t(subrectCount)] = colour;
    subrectPositions[size_t(subrectCount)]
        = {uint8_t(x << 4 | y), uint8_t((w - 1) << 4 | (h - 1))};
    ++subrectCount;
}

void HextileTileScan::markRow()
{
    const int y = markedRows++;
    const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
    if (width == kTileSize) {
        // The last pixel's right neighbour is the next row's first, or the padding.
        const uint32_t right = sameBits(row, row + 1) & 0x7FFFu;
        const uint32_t below = y + 1 < height ? sameBits(row, row + kTileSize) : 0;
        rowMarks[size_t(y)] = RowMarks{uint16_t(right), uint16_t(below)};
        return;
    }
    uint32_t right = 0;
    for (int x = 0; x + 1 < width; ++x)
        right |= uint32_t(row[x] == row[x + 1]) << x;
    uint32_t below = 0;
    if (y + 1 < height) {
        for (int x = 0; x < width; ++x)
            below |= uint32_t(row[x] == row[x + width]) << x;
    }
    rowMarks[size_t(y)] = RowMarks{uint16_t(right), uint16_t(below)};
}

bool HextileTileScan::certainlyRaw() const
{
    // A tile of three colours or more stays coloured, and its subrectangles left out as the
    // background's can only be as many as the most frequent colour has now plus the ones
    // still to come: once the others alone make the subrectangle data a raw tile's size or
    // more, the tile goes raw whatever the rest of it holds.
    if (tally.numColors < 3)
        return false;
    const int atLeastSent = subrectCount - tally.topCount();
    return atLeastSent * (pixelBytes + 2) + 1 >= width * height * pixelBytes;
}

void HextileTileScan::scan()
{
    if (width <= 0 || height <= 0)
        return;
    subrectCount = 0;
    const int area = width * height;
    const uint32_t first = pixels[0];
    int firstOther = 1;
    while (firstOther < area && pixels[size_t(firstOther)] == first)
        ++firstOther;
    if (firstOther == area) {
        kind = Solid;
        background = first;
        return;
    }

    tally.reset();
    tally.maxColors = colourLimit;
    // Complete rows of the first colour at the top make one subrectangle.
    const int y0 = firstOther / width;
    if (y0 >= 1) {
        record(0, 0, width, y0, first);
        tally.add(first, 1);
    }

    // Rows are compared with their neighbours as the scan first needs them: a tile that goes
    // raw is left after a few rows.
    markedRows = y0;
    covered.fill(0);
    for (int y = y0; y < height; ++y) {
        const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            // Bits above the tile's width count as uncovered, so the skip stops at the edge.
            const uint32_t uncovered = ~uint32_t(covered[size_t(y)]) >> x;
            if ((uncovered & 1) == 0) {
                x += std::countr_zero(uncovered);
                continue;
            }
            const uint32_t c = row[x];
            const int right = x + 1 + std::countr_one(uint32_t(marks(y).right) >> x);
            const uint16_t span = uint16_t(((1u << (right - x)) - 1) << x);
            // A row below joins while its span matches the row above it, and so is all c.
            // Growing compares colours only: a block may cross pixels already covered,
            // which is harmless as they have its colour.
            int bottom = y + 1;
            while (bottom < height && (marks(bottom - 1).below & span) == span)
                ++bottom;
            record(x, y, right - x, bottom - y, c);
            if (tally.add(c, 1) == 0 || certainlyRaw()) {
                kind = Raw;
                return;
            }
            for (int j = y + 1; j < bottom; ++j)
                covered[size_t(j)] |= span;
            x = right;
        }
    }

    if (tally.numColors == 2) {
        kind = Mono;
        background = tally.colour(0);
        foreground = tally.colour(1);
    } else {
        kind = Coloured;
        background = tally.mostFrequent();
    }
}

} // namespace Vonari
