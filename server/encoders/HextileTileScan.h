#pragma once

#include "base/PixelFormat.h"
#include "encoders/ColorTally.h"
#include "encoders/StoredPixel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Vonari {

// What one tile of at most 16 x 16 pixels is made of: one colour, two, more, or too many to
// be worth describing. Subrectangles are solid blocks found in raster order; the colour with
// the most of them is the background. One scan serves every tile of a rectangle.
struct HextileTileScan
{
    static constexpr int kTileSize = 16;
    static constexpr int kMaxSubrects = kTileSize * kTileSize;

    // The values are the subencoding bits each kind implies.
    enum Kind : uint8_t
    {
        Solid = 0,
        Raw = 1,
        Mono = 8,
        Coloured = 24,
    };

    // The tally limit depends on the pixel size: past it a raw tile is smaller anyway.
    explicit HextileTileScan(int bytesPerPixel);

    // Copies a tile of the given size whose top-left stored pixel is at origin, masked.
    template <int Bytes>
    void load(const uint8_t* origin, size_t stride, int tileWidth, int tileHeight, uint32_t mask)
    {
        width = tileWidth;
        height = tileHeight;
        uint32_t* to = pixels.data();
        if constexpr (Bytes != 3) {
            if (tileWidth == kTileSize) {
                // Most tiles: whole rows, copied out and widened over a fixed length, which
                // the compiler does in vector registers. Stored pixels are read lowest byte
                // first, as the host holds its integers.
                using Stored = std::conditional_t<
                    Bytes == 1, uint8_t, std::conditional_t<Bytes == 2, uint16_t, uint32_t>>;
                std::array<Stored, kTileSize> row;
                for (int y = 0; y < tileHeight; ++y, origin += stride, to += kTileSize) {
                    std::memcpy(row.data(), origin, sizeof row);
                    for (int x = 0; x < kTileSize; ++x)
                        to[x] = row[size_t(x)] & mask;
                }
                return;
            }
        }
        for (int y = 0; y < tileHeight; ++y, origin += stride, to += tileWidth) {
            for (int x = 0; x < tileWidth; ++x)
                to[x] = StoredPixel<Bytes>::read(origin + size_t(x) * Bytes) & mask;
        }
    }

    // Fills kind, colours and subrectangles from pixels, width and height; nothing for a
    // tile of no pixels.
    void scan();

    // Row by row, width values to a row; one value of padding after the largest tile, which
    // a whole row's compare with its right neighbours reads and ignores.
    std::array<uint32_t, kMaxSubrects + 1> pixels{};
    int width = 0;
    int height = 0;

    Kind kind = Solid;
    uint32_t background = 0;
    uint32_t foreground = 0; // mono tiles only
    std::array<uint32_t, kMaxSubrects> subrectColours;
    // Per subrectangle: (x << 4) | y, then ((width - 1) << 4) | (height - 1).
    std::array<std::array<uint8_t, 2>, kMaxSubrects> subrectPositions;
    int subrectCount = 0;
    ColorTally tally;

private:
    void record(int x, int y, int w, int h, uint32_t colour);
    // Whether the subrectangles found so far already make the tile go raw.
    bool certainlyRaw() const;
    // Per row, bit x set where pixel x equals the one to its right, and the one below.
    struct RowMarks
    {
        uint16_t right;
        uint16_t below;
    };
    // The marks of row y, worked out for it and the rows above it if not yet.
    const RowMarks& marks(int y)
    {
        while (markedRows <= y)
            markRow();
        return rowMarks[size_t(y)];
    }
    void markRow();

    int colourLimit;
    int pixelBytes;
    std::array<uint16_t, kTileSize> covered; // per row, bit x set once a subrectangle holds x
    std::array<RowMarks, kTileSize> rowMarks;
    int markedRows = 0;
};

} // namespace Vonari
