#include "encoders/HextileTileScan.h"

#include <algorithm>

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

} // namespace

HextileTileScan::HextileTileScan(int bytesPerPixel)
    : colourLimit(colourLimitFor(bytesPerPixel))
{
}

void HextileTileScan::record(int x, int y, int w, int h, uint32_t colour)
{
    subrectColours[size_t(subrectCount)] = colour;
    subrectPositions[size_t(subrectCount)]
        = {uint8_t(x << 4 | y), uint8_t((w - 1) << 4 | (h - 1))};
    ++subrectCount;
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

    done.fill(false);
    for (int y = y0; y < height; ++y) {
        const uint32_t* row = pixels.data() + size_t(y) * size_t(width);
        for (int x = 0; x < width;) {
            if (done[size_t(y * kTileSize + x)]) {
                ++x;
                continue;
            }
            const uint32_t c = row[x];
            int right = x + 1;
            while (right < width && row[right] == c)
                ++right;
            // Growing compares colours only: a block may cross pixels already covered,
            // which is harmless as they have its colour.
            int bottom = y + 1;
            for (; bottom < height; ++bottom) {
                const uint32_t* below = pixels.data() + size_t(bottom) * size_t(width);
                if (!std::all_of(below + x, below + right, [c](uint32_t p) { return p == c; }))
                    break;
            }
            record(x, y, right - x, bottom - y, c);
            if (tally.add(c, 1) == 0) {
                kind = Raw;
                return;
            }
            for (int j = y + 1; j < bottom; ++j)
                std::fill_n(done.begin() + j * kTileSize + x, right - x, true);
            x = right;
        }
    }

    background = tally.colour(0);
    if (tally.numColors == 2) {
        kind = Mono;
        foreground = tally.colour(1);
    } else {
        kind = Coloured;
    }
}

} // namespace Vonari
