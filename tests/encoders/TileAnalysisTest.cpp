#include "support/AllocationCount.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include "encoders/TileAnalysis.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// bpp, depth, big-endian, true colour, maxima R G B, shifts R G B.
constexpr PixelFormat kGrey16{16, 16, 0, 1, 65535, 0, 0, 0, 0, 0, {}};
constexpr PixelFormat kGrey32{32, 8, 0, 1, 255, 0, 0, 16, 0, 0, {}};
constexpr PixelFormat kRgb101010{32, 30, 0, 1, 1023, 1023, 1023, 20, 10, 0, {}};

struct NamedFormat
{
    const char* name;
    PixelFormat format;
};

// The decisions do not depend on the pixel size.
constexpr NamedFormat kTileFormats[] = {{"BGRX", kFrameFormat}, {"RGB565", kRgb565}};

// ---- Pictures ----

void putValue(Image& image, int32_t x, int32_t y, uint32_t value)
{
    const int bytes = image.bytesPerPixel();
    uint8_t* p = image.data() + image.stride() * size_t(y) + size_t(x) * size_t(bytes);
    for (int i = 0; i < bytes; ++i) {
        const int significance = image.format.bigEndian ? bytes - 1 - i : i;
        p[i] = uint8_t(value >> (8 * significance));
    }
}

uint32_t channels(const PixelFormat& f, uint32_t red, uint32_t green, uint32_t blue)
{
    return red << f.redShift | green << f.greenShift | blue << f.blueShift;
}

// Colour i of a palette of 8,192 distinct colours, none of them grey in BGRX or RGB565: green
// counts fastest, blue stays under half its range and red near its maximum.
uint32_t paletteColour(const PixelFormat& f, int32_t i)
{
    const uint32_t greens = f.greenMax + 1u;
    const uint32_t k = uint32_t(i) % 8192;
    const uint32_t rest = k / greens;
    return channels(f, f.redMax - rest / 16, k % greens, rest % 16);
}

// A grey of level 0..255, each channel scaled to its maximum.
uint32_t greyValue(const PixelFormat& f, uint32_t level)
{
    const auto scaled = [level](uint32_t max) { return (level * max + 127) / 255; };
    return channels(f, scaled(f.redMax), scaled(f.greenMax), scaled(f.blueMax));
}

// A picture whose pixel values come from valueAt(x, y).
template <typename ValueAt>
Image pictureOf(const PixelFormat& format, int32_t width, int32_t height, ValueAt valueAt)
{
    Image image;
    image.allocate(width, height, format);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            putValue(image, x, y, valueAt(x, y));
    }
    return image;
}

Image filledImage(const PixelFormat& format, int32_t width, int32_t height, uint32_t value)
{
    return pictureOf(format, width, height, [value](int32_t, int32_t) { return value; });
}

Rect wholeOf(const Image& image)
{
    return {0, 0, image.height, image.width};
}

// The part of a tile the census reads: its middle, an eighth of each side in, once the tile has
// more than 10,000 pixels; the whole tile otherwise.
Rect sampledPart(int32_t width, int32_t height)
{
    if (int64_t(width) * height <= 10000)
        return {0, 0, height, width};
    return {height / 8, width / 8, height - height / 8, width - width / 8};
}

// 0 or 1 alternating so that no value comes three times in a row along any row, column or
// every 2nd or 4th of them.
int thueMorse(int32_t i)
{
    return std::popcount(uint32_t(i)) & 1;
}

// A tile whose sampled part is painted in 8 x 8 cells counted from that part's top-left. The
// first `solidCells` whole cells are each one colour; in every other cell four colours take
// turns so that no three samples in a row agree, whether every pixel or every 2nd or 4th is
// read. The colours come from the first `colours` of the palette, each of them used when the
// whole cells offer room for it.
Image cellTile(const PixelFormat& format, int32_t width, int32_t height, int32_t colours,
               int32_t solidCells)
{
    Image image = filledImage(format, width, height, paletteColour(format, 0));
    const Rect part = sampledPart(width, height);
    const int32_t wholeAcross = part.width() / 8;
    const int32_t wholeDown = part.height() / 8;
    int32_t solidSoFar = 0;
    int32_t mixedSoFar = 0;
    for (int32_t cy = 0; cy * 8 < part.height(); ++cy) {
        for (int32_t cx = 0; cx * 8 < part.width(); ++cx) {
            const bool whole = cx < wholeAcross && cy < wholeDown;
            const bool solid = whole && solidSoFar < solidCells;
            // A cell cut by the part's edge may show fewer than four, so it reuses colours.
            const int32_t first = solid ? solidSoFar++ : whole ? solidCells + 4 * mixedSoFar++ : 0;
            for (int32_t dy = 0; dy < 8 && cy * 8 + dy < part.height(); ++dy) {
                for (int32_t dx = 0; dx < 8 && cx * 8 + dx < part.width(); ++dx) {
                    const int32_t turn = solid ? 0 : (thueMorse(dx) ^ thueMorse(dy)) + 2 * (dy / 4);
                    putValue(image, part.left + cx * 8 + dx, part.top + cy * 8 + dy,
                             paletteColour(format, (first + turn) % colours));
                }
            }
        }
    }
    return image;
}

// Every pixel a colour of its own, after `greyRows` rows of two greys in turn.
Image colourfulTile(const PixelFormat& format, int32_t width, int32_t height, int32_t greyRows)
{
    return pictureOf(format, width, height, [&](int32_t x, int32_t y) {
        if (y >= greyRows)
            return paletteColour(format, y * width + x);
        return greyValue(format, (thueMorse(x) ^ thueMorse(y)) ? 0x40 : 0xC0);
    });
}

// The same tile inside a larger picture of other colours, so that reading past it shows.
Image framed(const Image& tile, int32_t left, int32_t top)
{
    Image picture = pictureOf(tile.format, tile.width + left + 13, tile.height + top + 11,
                              [&tile](int32_t x, int32_t y) {
                                  return paletteColour(tile.format, 512 + (x * 7 + y * 3) % 400);
                              });
    picture.copyRect(&tile, 0, 0, {top, left, top + tile.height, left + tile.width});
    return picture;
}

struct Counts
{
    int32_t colours;
    int32_t greySamples;
    int32_t solidBlocks;
};

Counts census(const Image& image, const Rect& area, bool large)
{
    Counts counts{};
    counts.colours = countColours(area, &image, large, counts.greySamples, counts.solidBlocks);
    return counts;
}

void expectDecision(const TileDecision& found, int32_t quality, bool subsample, float complexity)
{
    EXPECT_EQ(found.quality, quality);
    EXPECT_EQ(found.subsample, subsample);
    EXPECT_FALSE(found.vertical);
    EXPECT_FLOAT_EQ(found.complexity, complexity);
}

// ---- The decision, from tiles that sit on each threshold and one step either side ----

// Tile sizes, with the sampled part's area m and the tile's whole blocks k:
//  320 x 192: 61,440 pixels (large tile); m 34,560; k 960.
//  160 x 160: 25,600 pixels; m 14,400; k 400.
//  400 x 125: exactly 50,000 pixels; m 28,500; k 750. 401 x 125: m 28,595; k 750.
struct CellCase
{
    const char* name;
    int32_t width;
    int32_t height;
    int32_t colours;
    int32_t solidBlocks;
    int32_t quality;
    bool subsample;
    float complexity;
};

constexpr CellCase kCellCases[] = {
    // Floors when no block is solid.
    {"more than 256 colours: at least 0.3", 320, 192, 257, 0, 75, true, 0.3f},
    {"256 colours on a large tile: at least 0.2", 320, 192, 256, 0, 85, false, 0.2f},
    {"101 colours on a large tile: at least 0.2", 320, 192, 101, 0, 85, false, 0.2f},
    {"100 colours: no floor", 320, 192, 100, 0, 95, false, 100.f / 34560},
    {"99 colours: few colours on a large tile", 320, 192, 99, 0, 95, false, 99.f / 34560 * 0.6f},
    {"one solid block: no floor", 320, 192, 101, 1, 95, false, 101.f / 34560},
    {"50,000 pixels are not above 50,000: no floor", 400, 125, 101, 0, 95, false, 101.f / 28500},
    {"50,125 pixels: at least 0.2", 401, 125, 101, 0, 85, false, 0.2f},

    // Solid blocks, share above 0.1 with fewer than 50 colours.
    {"share 97/960, 49 colours", 320, 192, 49, 97, 95, false, 49.f / 34560 * 0.6f * 0.2f},
    {"share 96/960 is 0.1", 320, 192, 49, 96, 95, false, 49.f / 34560 * 0.6f * 0.5f},
    {"share 97/960, 50 colours", 320, 192, 50, 97, 95, false, 50.f / 34560 * 0.6f * 0.5f},
    // Share above the tile's threshold (0.3 above 50,000 pixels), fewer than 250 colours.
    {"share 289/960", 320, 192, 200, 289, 95, false, 200.f / 34560 * 0.4f},
    {"share 288/960 is 0.3", 320, 192, 200, 288, 95, false, 200.f / 34560},
    {"share 288/960, 199 colours", 320, 192, 199, 288, 95, false, 199.f / 34560 * 0.6f},
    {"share 385/960, above 0.4", 320, 192, 249, 385, 95, false, 249.f / 34560 * 0.3f},
    {"share 384/960 is 0.4", 320, 192, 249, 384, 95, false, 249.f / 34560 * 0.4f},
    {"share 385/960, 250 colours", 320, 192, 250, 385, 95, false, 250.f / 34560},
    // Share above 0.15 with fewer than 200 colours.
    {"share 145/960", 320, 192, 150, 145, 95, false, 150.f / 34560 * 0.6f},
    {"share 144/960 is 0.15", 320, 192, 150, 144, 95, false, 150.f / 34560},
    // Share above 0.05 with fewer than 100 colours.
    {"share 49/960", 320, 192, 99, 49, 95, false, 99.f / 34560 * 0.6f * 0.5f},
    {"share 48/960 is 0.05", 320, 192, 99, 48, 95, false, 99.f / 34560 * 0.6f},
    {"share 49/960, 100 colours", 320, 192, 100, 49, 95, false, 100.f / 34560},
    // Smaller tiles: the threshold is 0.2.
    {"small tile, share 81/400", 160, 160, 200, 81, 95, false, 200.f / 14400 * 0.5f},
    {"small tile, share 80/400 is 0.2", 160, 160, 200, 80, 95, false, 200.f / 14400},
    {"small tile, share 121/400", 160, 160, 200, 121, 95, false, 200.f / 14400 * 0.4f},
    {"small tile, share 120/400 is 0.3", 160, 160, 200, 120, 95, false, 200.f / 14400 * 0.5f},
    {"small tile, share 161/400", 160, 160, 200, 161, 95, false, 200.f / 14400 * 0.3f},
    {"small tile, share 160/400 is 0.4", 160, 160, 200, 160, 95, false, 200.f / 14400 * 0.4f},
    {"50,000 pixels, share 151/750", 400, 125, 200, 151, 95, false, 200.f / 28500 * 0.5f},
    {"50,000 pixels, share 150/750 is 0.2", 400, 125, 200, 150, 95, false, 200.f / 28500},
    {"50,125 pixels, share 151/750", 401, 125, 200, 151, 95, false, 200.f / 28595},

    // Few colours on large tiles: above 20,000 pixels.
    {"20,000 pixels", 100, 200, 60, 0, 95, false, 60.f / 11400},
    {"20,100 pixels", 100, 201, 60, 0, 95, false, 60.f / 11476 * 0.6f},
    // Long thin tiles of few colours: sides more than 2 apart, trimmed above 10,000 pixels.
    {"sides 1:2", 100, 200, 49, 0, 95, false, 49.f / 11400},
    {"sides 100:201", 100, 201, 49, 0, 95, false, 0.15f},
    {"sides 100:201, 50 colours", 100, 201, 50, 0, 95, false, 50.f / 11476 * 0.6f},
    {"long thin tile of 10,000 pixels", 40, 250, 49, 0, 95, false, 49.f / 10000},
    {"long thin tile of 10,040 pixels", 40, 251, 49, 0, 95, false, 0.15f},
};

TEST(TileAnalysisTest, DecidesFromColoursAndSolidBlocks)
{
    for (const NamedFormat& format : kTileFormats) {
        for (const CellCase& c : kCellCases) {
            SCOPED_TRACE(std::string(format.name) + ": " + c.name);
            const Image tile = cellTile(format.format, c.width, c.height, c.colours, c.solidBlocks);
            const bool large = int64_t(c.width) * c.height > 10000;
            const Counts counts = census(tile, sampledPart(c.width, c.height), large);
            ASSERT_EQ(counts.colours, c.colours);
            ASSERT_EQ(counts.solidBlocks, c.solidBlocks);

            expectDecision(analyseTile(wholeOf(tile), &tile, GreyShortcut::RedOnlyFormats),
                           c.quality, c.subsample, c.complexity);
            const Image picture = framed(tile, 37, 21);
            expectDecision(analyseTile({21, 37, 21 + c.height, 37 + c.width}, &picture,
                                       GreyShortcut::RedOnlyFormats),
                           c.quality, c.subsample, c.complexity);
        }
    }
}

// Every pixel its own colour after some rows of grey. 32 x 150: 4,800 pixels, each read.
struct ColourfulCase
{
    const char* name;
    int32_t width;
    int32_t height;
    int32_t greyRows;
    int32_t quality;
    bool subsample;
    float complexity;
};

constexpr ColourfulCase kColourfulCases[] = {
    {"4,095 pixels: not analysed", 63, 65, 0, 100, false, 0},
    {"4,096 pixels, longer side 64: capped", 64, 64, 0, 85, false, 0.25f},
    {"longer side 127: capped", 40, 127, 0, 85, false, 0.25f},
    {"longer side 128", 40, 128, 0, 75, true, 0.3f},
    {"trimmed, longer side 127: capped", 127, 127, 0, 85, false, 0.25f},
    {"trimmed, longer side 128", 128, 128, 0, 75, true, 0.3f},
    {"256 x 256", 256, 256, 0, 75, true, 0.3f},
    // Grey share g / 4,800.
    {"grey share 1,408", 32, 150, 44, 75, true, 0.3f},
    {"grey share 1,440 is 0.3", 32, 150, 45, 80, true, 0.3f},
    {"grey share 1,920 is 0.4", 32, 150, 60, 80, true, 0.3f},
    {"grey share 1,952", 32, 150, 61, 80, true, 0.3f * (1 - 0.3f * (1952.f / 4800))},
    {"grey share 2,688", 32, 150, 84, 85, false, 0.3f * (1 - 0.3f * (2688.f / 4800))},
};

TEST(TileAnalysisTest, DecidesColourfulTilesBySizeAndGreyShare)
{
    for (const NamedFormat& format : kTileFormats) {
        for (const ColourfulCase& c : kColourfulCases) {
            SCOPED_TRACE(std::string(format.name) + ": " + c.name);
            const Image tile = colourfulTile(format.format, c.width, c.height, c.greyRows);
            expectDecision(analyseTile(wholeOf(tile), &tile, GreyShortcut::RedOnlyFormats),
                           c.quality, c.subsample, c.complexity);
        }
    }
}

TEST(TileAnalysisTest, FlatGreyTileIsEasy)
{
    for (const NamedFormat& format : kTileFormats) {
        SCOPED_TRACE(format.name);
        const Image tile = filledImage(format.format, 256, 256, greyValue(format.format, 0x80));
        // The middle 192 x 192 is read at every 4th pixel: 24 x 24 blocks of 4 samples each.
        const Counts counts = census(tile, sampledPart(256, 256), true);
        EXPECT_EQ(counts.colours, 0);
        EXPECT_EQ(counts.greySamples, 48 * 48);
        EXPECT_EQ(counts.solidBlocks, 24 * 24);
        expectDecision(analyseTile(wholeOf(tile), &tile, GreyShortcut::None), 95, false, 0);
    }
}

TEST(TileAnalysisTest, GreyInputIsSettledWithoutACensusOnlyWhenAsked)
{
    const Image noise = colourfulTile(kFrameFormat, 256, 256, 0);
    expectDecision(analyseTile(wholeOf(noise), &noise, GreyShortcut::AllImages), 95, false, 0);
    expectDecision(analyseTile(wholeOf(noise), &noise, GreyShortcut::RedOnlyFormats), 75, true,
                   0.3f);
    expectDecision(analyseTile(wholeOf(noise), &noise, GreyShortcut::None), 75, true, 0.3f);

    // Formats that carry only a red channel.
    for (const PixelFormat& format : {kGrey16, kGrey32}) {
        const Image levels = filledImage(format, 64, 64, 200);
        for (const GreyShortcut shortcut : {GreyShortcut::RedOnlyFormats, GreyShortcut::AllImages})
            expectDecision(analyseTile(wholeOf(levels), &levels, shortcut), 95, false, 0);
    }
}

TEST(TileAnalysisTest, OtherPixelSizesAndSmallTilesKeepFullQuality)
{
    for (const PixelFormat& format : {kRgb332, kRgb24}) {
        const Image image = filledImage(format, 256, 256, 0x5A);
        expectDecision(analyseTile(wholeOf(image), &image, GreyShortcut::None), 100, false, 0);
    }
    const Image noise = colourfulTile(kFrameFormat, 256, 256, 0);
    expectDecision(analyseTile({0, 0, 1, 4095}, &noise, GreyShortcut::None), 100, false, 0);
    expectDecision(analyseTile({0, 0, 256, 15}, &noise, GreyShortcut::None), 100, false, 0);
}

// ---- The census ----

struct GreyCase
{
    const char* name;
    PixelFormat format;
    uint32_t red;
    uint32_t green;
    uint32_t blue;
    bool grey;
};

constexpr GreyCase kGreyCases[] = {
    {"BGRX 8 apart", kFrameFormat, 100, 108, 100, true},
    {"BGRX 9 apart", kFrameFormat, 100, 109, 100, false},
    {"BGRX spread 8", kFrameFormat, 100, 104, 108, true},
    {"BGRX spread 9", kFrameFormat, 109, 104, 100, false},
    {"RGBX big-endian 8 apart", kRgbxBig, 100, 108, 100, true},
    {"RGBX big-endian 9 apart", kRgbxBig, 100, 109, 100, false},
    // Fields are compared on the 0..255 scale: 16, 24, 16; 25, 16, 25; 16, 8, 16; 165, 174, 165.
    {"RGB565 8 apart once scaled", kRgb565, 2, 6, 2, true},
    {"RGB565 9 apart once scaled", kRgb565, 3, 4, 3, false},
    {"RGB565 green 8 below once scaled", kRgb565, 2, 2, 2, true},
    {"RGB565 green 9 above once scaled", kRgb565, 20, 43, 20, false},
    {"RGB565 fields far apart, levels close", kRgb565, 16, 32, 16, true},
    {"RGB565 big-endian 8 apart", kRgb565Big, 2, 6, 2, true},
    {"RGB565 big-endian 9 apart", kRgb565Big, 3, 4, 3, false},
    // Ten bits a channel: 100, 108, 100 and 100, 109, 100.
    {"10-bit channels 8 apart", kRgb101010, 400, 433, 400, true},
    {"10-bit channels 9 apart", kRgb101010, 400, 436, 400, false},
    // Missing channels read as 0.
    {"red alone at 8", kGrey32, 8, 0, 0, true},
    {"red alone at 9", kGrey32, 9, 0, 0, false},
    {"16-bit red alone at level 8", kGrey16, 2184, 0, 0, true},
    {"16-bit red alone at level 9", kGrey16, 2185, 0, 0, false},
};

TEST(TileAnalysisTest, GreySamplesAreWithinEightOnTheByteScale)
{
    for (const GreyCase& c : kGreyCases) {
        SCOPED_TRACE(c.name);
        const Image image =
            filledImage(c.format, 16, 16, channels(c.format, c.red, c.green, c.blue));
        const Counts counts = census(image, wholeOf(image), false);
        EXPECT_EQ(counts.greySamples, c.grey ? 256 : 0);
        EXPECT_EQ(counts.colours, c.grey ? 0 : 1);
    }
}

TEST(TileAnalysisTest, BitsOutsideTheChannelsDoNotCount)
{
    Image image = filledImage(kFrameFormat, 16, 16, 0x00FF2010);
    for (int32_t x = 0; x < 16; x += 2)
        putValue(image, x, 3, 0xAAFF2010);
    EXPECT_EQ(census(image, wholeOf(image), false).colours, 1);
}

// An area of one grey shows how many pixels are read: each sample is a grey one.
struct PitchCase
{
    int32_t width;
    int32_t height;
    bool large;
    int32_t samples;
};

constexpr PitchCase kPitchCases[] = {
    {100, 50, false, 5000},      // every pixel up to 5,000
    {101, 50, false, 51 * 25},   // every 2nd
    {400, 50, false, 200 * 25},  // up to 20,000
    {401, 50, false, 101 * 13},  // every 4th
    {50, 50, true, 13 * 13},     // the middle of a tile: every 4th
    {1000, 100, true, 250 * 25}, // up to 100,000
    {1001, 100, true, 126 * 13}, // every 8th
    {1000, 500, true, 125 * 63}, // up to 500,000
    {1001, 500, true, 63 * 32},  // every 16th
};

TEST(TileAnalysisTest, SamplesGrowSparserWithTheArea)
{
    for (const PitchCase& c : kPitchCases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height)
                     + (c.large ? " middle" : ""));
        const Image image = filledImage(kFrameFormat, c.width, c.height, 0x00303030);
        EXPECT_EQ(census(image, wholeOf(image), c.large).greySamples, c.samples);
    }
}

TEST(TileAnalysisTest, ReadsOnlyInsideTheArea)
{
    Image image = colourfulTile(kFrameFormat, 64, 64, 0);
    const Rect inner{8, 8, 56, 56};
    for (int32_t y = inner.top; y < inner.bottom; ++y) {
        for (int32_t x = inner.left; x < inner.right; ++x)
            putValue(image, x, y, 0x00303030);
    }
    const Counts counts = census(image, inner, false);
    EXPECT_EQ(counts.colours, 0);
    EXPECT_EQ(counts.greySamples, 48 * 48);
    EXPECT_EQ(counts.solidBlocks, 6 * 6);
}

TEST(TileAnalysisTest, CensusEndsAtTheTwoHundredFiftySeventhColour)
{
    // 64 x 64, every pixel read in rows: `greyFirst` grey pixels, then `distinct` colours,
    // then grey again.
    const auto area = [](int32_t greyFirst, int32_t distinct) {
        return pictureOf(kFrameFormat, 64, 64, [=](int32_t x, int32_t y) {
            const int32_t i = y * 64 + x - greyFirst;
            return i >= 0 && i < distinct ? paletteColour(kFrameFormat, i) : 0x00505050u;
        });
    };
    const Image all = area(0, 256);
    const Counts complete = census(all, wholeOf(all), false);
    EXPECT_EQ(complete.colours, 256);
    EXPECT_EQ(complete.greySamples, 4096 - 256);
    // The colours fill the top half of the first row of blocks; the grey below runs on.
    EXPECT_EQ(complete.solidBlocks, 64);

    const Image tooMany = area(100, 257);
    const Counts ended = census(tooMany, wholeOf(tooMany), false);
    EXPECT_EQ(ended.colours, 257);
    EXPECT_EQ(ended.greySamples, 100);
    EXPECT_EQ(ended.solidBlocks, 0);
}

// The middle of a 64 x 64 tile is read at every 4th pixel, so each 8 x 8 block has four samples,
// read in this order: (0, 0), (4, 0), (0, 4), (4, 4). The listed ones take another colour.
struct BlockCase
{
    const char* name;
    std::vector<int> odd; // 0 to 3, in reading order
    int32_t solidBlocks;
};

TEST(TileAnalysisTest, BlockIsSolidOnlyWhenThreeSamplesRunAlikeAfterAnyChange)
{
    // A differing sample breaks the run, and the next one starts it again. Were the differing
    // sample to start the new run itself, "first" would count as solid; were the run only
    // restarted at 1, "second" would.
    const BlockCase cases[] = {
        {"all alike", {}, 64},
        {"first", {0}, 0},
        {"second", {1}, 0},
        {"last", {3}, 0},
        {"first two", {0, 1}, 0},
    };
    constexpr int32_t kOffsets[4][2] = {{0, 0}, {4, 0}, {0, 4}, {4, 4}};
    for (const BlockCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = filledImage(kFrameFormat, 64, 64, 0x00C08040);
        for (int32_t y = 0; y < 64; y += 8) {
            for (int32_t x = 0; x < 64; x += 8) {
                for (int sample : c.odd)
                    putValue(image, x + kOffsets[sample][0], y + kOffsets[sample][1], 0x002060A0);
            }
        }
        EXPECT_EQ(census(image, wholeOf(image), true).solidBlocks, c.solidBlocks);
    }
}

TEST(TileAnalysisTest, BlockWithFewerThanThreeSamplesIsNeverSolid)
{
    // 68 x 64 at every 4th pixel: the 9th block of each row has one column of samples, two in
    // all.
    const Image flat = filledImage(kFrameFormat, 68, 64, 0x00C08040);
    EXPECT_EQ(census(flat, wholeOf(flat), true).solidBlocks, 8 * 8);
    // 41 x 25, every pixel: the corner block has one.
    const Image corner = filledImage(kFrameFormat, 41, 25, 0x00C08040);
    EXPECT_EQ(census(corner, wholeOf(corner), false).solidBlocks, 6 * 4 - 1);
}

TEST(TileAnalysisTest, BlocksAreNotJudgedInSmallAreas)
{
    const Image flat = filledImage(kFrameFormat, 40, 25, 0x00C08040);
    EXPECT_EQ(census(flat, wholeOf(flat), false).solidBlocks, 0);
}

TEST(TileAnalysisTest, DenselyReadBlockIsSolidAfterThreeAlikeFollowAStrayPixel)
{
    // 64 x 64 is read whole: 64 samples a block, row by row. One pixel of each block differs.
    struct Stray
    {
        int32_t x;
        int32_t y;
        int32_t solidBlocks;
    };
    for (const Stray& stray : {Stray{0, 0, 64}, Stray{4, 7, 64}, Stray{5, 7, 0}}) {
        SCOPED_TRACE(std::to_string(stray.x) + ", " + std::to_string(stray.y));
        Image image = filledImage(kFrameFormat, 64, 64, 0x00C08040);
        for (int32_t y = 0; y < 64; y += 8) {
            for (int32_t x = 0; x < 64; x += 8)
                putValue(image, x + stray.x, y + stray.y, 0x002060A0);
        }
        const Counts counts = census(image, wholeOf(image), false);
        EXPECT_EQ(counts.colours, 2);
        EXPECT_EQ(counts.solidBlocks, stray.solidBlocks);
    }
}

// ---- Working state ----

TEST(TileAnalysisTest, StampsAreClearedWhenTheGenerationComesRound)
{
    const Image wide = cellTile(kFrameFormat, 320, 192, 120, 50);
    const Image narrow = cellTile(kRgb565, 320, 192, 30, 10);
    const Rect part = sampledPart(320, 192);
    CensusScratch& scratch = censusScratch();

    scratch.generation = 1;
    const Counts before = census(wide, part, true);
    // The 16-bit census comes round to generation 1; the next 32-bit one would meet the stamps
    // of the census above.
    scratch.generation = std::numeric_limits<uint32_t>::max();
    const Counts narrowCounts = census(narrow, part, true);
    const Counts after = census(wide, part, true);

    EXPECT_EQ(before.colours, 120);
    EXPECT_EQ(before.solidBlocks, 50);
    EXPECT_EQ(narrowCounts.colours, 30);
    EXPECT_EQ(narrowCounts.solidBlocks, 10);
    EXPECT_EQ(after.colours, before.colours);
    EXPECT_EQ(after.solidBlocks, before.solidBlocks);
}

std::vector<Image> mixedTiles()
{
    std::vector<Image> tiles;
    tiles.push_back(busyFrame(256, 256));
    tiles.push_back(photoFrame(256, 256));
    tiles.push_back(colourfulTile(kFrameFormat, 256, 256, 0));
    tiles.push_back(cellTile(kFrameFormat, 320, 192, 200, 289));
    tiles.push_back(cellTile(kRgb565, 320, 192, 49, 97));
    tiles.push_back(colourfulTile(kRgb565, 32, 150, 61));
    return tiles;
}

TEST(TileAnalysisTest, TwoThreadsDecideAsOne)
{
    const std::vector<Image> tiles = mixedTiles();
    std::vector<TileDecision> expected;
    for (const Image& tile : tiles)
        expected.push_back(analyseTile(wholeOf(tile), &tile, GreyShortcut::None));

    constexpr int kRounds = 50;
    std::vector<TileDecision> seen[2];
    const auto work = [&](std::vector<TileDecision>& out, size_t offset) {
        for (int round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < tiles.size(); ++i) {
                const Image& tile = tiles[(i + offset) % tiles.size()];
                out.push_back(analyseTile(wholeOf(tile), &tile, GreyShortcut::None));
            }
        }
    };
    std::thread first(work, std::ref(seen[0]), 0);
    std::thread second(work, std::ref(seen[1]), 3);
    first.join();
    second.join();

    for (size_t t = 0; t < 2; ++t) {
        ASSERT_EQ(seen[t].size(), kRounds * tiles.size());
        for (size_t k = 0; k < seen[t].size(); ++k) {
            const size_t tile = (k + (t == 0 ? 0 : 3)) % tiles.size();
            EXPECT_EQ(seen[t][k], expected[tile]) << "thread " << t << ", decision " << k;
        }
    }
}

TEST(TileAnalysisTest, AllocatesNothingOnceWarm)
{
    const std::vector<Image> tiles = mixedTiles();
    // Warm: the largest block count met so far.
    for (const Image& tile : tiles)
        analyseTile(wholeOf(tile), &tile, GreyShortcut::None);
    EXPECT_EQ(allocationsDuring([&] {
                  for (const Image& tile : tiles)
                      analyseTile(wholeOf(tile), &tile, GreyShortcut::None);
              }),
              0);
}

} // namespace
} // namespace Vonari
