/*
 * Checks how two images are compared block by block and how the changed blocks become damage
 * rectangles. Most tests make a patterned image, copy it, alter chosen bytes through pixelByte and
 * compare the rectangles with an exact list, order included. Rectangles are written top, left,
 * bottom, right with the last two exclusive, while pixels are given as x, y. The fixture's
 * detector serves each case within a test, so leftovers from one diff would spoil a later one.
 */
#include "support/TestPixelFormats.h"

#include "core/ChangeDetector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using Rects = std::vector<Rect>;

// An image whose bytes are all different from their neighbours, so a change stands out.
Image patterned(int32_t width, int32_t height, const PixelFormat& format = kFrameFormat)
{
    Image image;
    image.allocate(width, height, format);
    for (size_t i = 0; i < image.byteCount(); ++i)
        image.pixels[i] = uint8_t(i * 7 + 3);
    return image;
}

uint8_t& pixelByte(Image& image, int32_t x, int32_t y, int byte)
{
    // Rows are stepped by the stride, so the right byte is reached even if rows are padded.
    // Nothing is range-checked: x, y and byte must lie inside the image.
    return image.data()[y * image.stride() + x * image.bytesPerPixel() + byte];
}

// One detector for all cases: its scratch must not carry anything from one diff to the next.
class ChangeDetectorTest : public testing::Test
{
protected:
    Rects diff(const Image* previous, const Image* current)
    {
        return detector.diff(previous, current).rects;
    }

    ChangeDetector detector;
};

struct PixelCase
{
    int32_t width;
    int32_t height;
    int32_t x;
    int32_t y;
    int byte;
    Rect expected;
};

// Pixel 47,39 of a 48 x 40 image lies in block column 2 and block row 2, which spans 32 to 48 both
// ways; the image ends at row 40, so the result is {32, 32, 40, 48}. The 17 x 17 cases leave a
// last block one pixel wide or high.
constexpr PixelCase kPixelCases[] = {
    {48, 40, 0, 0, 0, {0, 0, 16, 16}},
    {48, 40, 15, 15, 3, {0, 0, 16, 16}},
    {48, 40, 16, 16, 0, {16, 16, 32, 32}},
    {48, 40, 15, 16, 3, {16, 0, 32, 16}},
    {48, 40, 16, 15, 0, {0, 16, 16, 32}},
    {48, 40, 47, 0, 3, {0, 32, 16, 48}},
    {48, 40, 0, 39, 1, {32, 0, 40, 16}},
    {48, 40, 47, 39, 2, {32, 32, 40, 48}},
    {17, 17, 16, 16, 0, {16, 16, 17, 17}},
    {17, 17, 16, 0, 0, {0, 16, 16, 17}},
    {17, 17, 0, 16, 0, {16, 0, 17, 16}},
};

TEST_F(ChangeDetectorTest, OnePixelDamagesItsBlockClippedToTheImage)
{
    for (const PixelCase& c : kPixelCases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pixel " << c.x << ","
                                        << c.y << " byte " << c.byte);
        const Image before = patterned(c.width, c.height);
        Image after = before;
        // Flipping a bit changes the byte whatever the pattern put there, which writing a fixed
        // value would not guarantee.
        pixelByte(after, c.x, c.y, c.byte) ^= 0x40;
        EXPECT_EQ(diff(&before, &after), Rects{c.expected});
    }
}

// Each string is one band of 16 rows, one character per 16-pixel block: 'X' has a change.
struct BandCase
{
    std::vector<std::string> bands;
    Rects expected;
};

// A rectangle grows downwards only while the next band has a run with the same left and right
// edges. "X.." above "XX." therefore gives two rectangles, because the run widens from 16 to 32
// pixels, while "XX." twice gives one that is 32 rows high.
const BandCase kBandCases[] = {
    {{"X..", "X.."}, {{0, 0, 32, 16}}},
    {{"X..", "XX."}, {{0, 0, 16, 16}, {16, 0, 32, 32}}},
    {{"X..", "...", "X.."}, {{0, 0, 16, 16}, {32, 0, 48, 16}}},
    {{"X.X", "X.X"}, {{0, 0, 32, 16}, {0, 32, 32, 48}}},
    {{".X.", "XXX"}, {{0, 16, 16, 32}, {16, 0, 32, 48}}},
    {{"X.X", "XXX"}, {{0, 0, 16, 16}, {0, 32, 16, 48}, {16, 0, 32, 48}}},
    {{"XX.", "XX.", ".XX"}, {{0, 0, 32, 32}, {32, 16, 48, 48}}},
    {{"XXX", "XXX", "XXX"}, {{0, 0, 48, 48}}},
};

TEST_F(ChangeDetectorTest, BlocksChangedInConsecutiveBandsGrowTallRectangles)
{
    for (const BandCase& c : kBandCases) {
        SCOPED_TRACE(testing::PrintToString(c.bands));
        const int32_t width = int32_t(c.bands[0].size()) * 16;
        const int32_t height = int32_t(c.bands.size()) * 16;
        const Image before = patterned(width, height);
        Image after = before;
        // Flipping the lowest bit moves a byte by just 1, so these cases also need a new detector
        // to start with no tolerance.
        for (size_t band = 0; band < c.bands.size(); ++band)
            for (size_t block = 0; block < c.bands[band].size(); ++block)
                if (c.bands[band][block] == 'X')
                    pixelByte(after, int32_t(block) * 16 + 5, int32_t(band) * 16 + 7, 1) ^= 1;
        EXPECT_EQ(diff(&before, &after), c.expected);
    }
}

struct ToleranceCase
{
    uint8_t tolerance;
    uint8_t before;
    uint8_t after;
    bool changed;
};

// A byte counts as changed when it differs by more than the tolerance, in either direction: with
// 2, 100 to 102 is ignored and 100 to 103 is not. The difference must not wrap at 8 bits, or 0 to
// 255 would pass for a step of 1. A tolerance of 255 hides every change.
constexpr ToleranceCase kToleranceCases[] = {
    {2, 100, 102, false}, {2, 100, 98, false}, {2, 100, 103, true},  {2, 100, 97, true},
    {0, 100, 101, true},  {2, 0, 2, false},    {2, 255, 252, true},  {254, 0, 255, true},
    {255, 0, 255, false},
};

TEST_F(ChangeDetectorTest, DifferencesWithinTheToleranceAreNoChange)
{
    for (const ToleranceCase& c : kToleranceCases) {
        SCOPED_TRACE(testing::Message() << "tolerance " << int(c.tolerance) << ": "
                                        << int(c.before) << " -> " << int(c.after));
        detector.setTolerance(c.tolerance);
        Image before = patterned(40, 20);
        Image after = before;
        // The byte is set in both images, as the pattern's own value would not give the wanted
        // difference. Pixel 33,18 sits in the clipped corner block of the 40 x 20 image, hence
        // {16, 32, 20, 40}.
        pixelByte(before, 33, 18, 2) = c.before;
        pixelByte(after, 33, 18, 2) = c.after;
        const Rects expected = c.changed ? Rects{{16, 32, 20, 40}} : Rects{};
        EXPECT_EQ(diff(&before, &after), expected);
    }
}

TEST_F(ChangeDetectorTest, EqualImagesGiveNoDamageAndAFullChangeOneRectangle)
{
    const Image before = patterned(100, 50);
    EXPECT_EQ(diff(&before, &before), Rects{});
    // A copy has equal bytes at another address, so the pixels themselves must be compared; the
    // call above could pass on equal pointers alone.
    const Image same = before;
    EXPECT_EQ(diff(&before, &same), Rects{});

    Image after = before;
    // No byte equals its own complement, so every block changes and all of them must join into one
    // rectangle.
    for (uint8_t& byte : after.pixels)
        byte = uint8_t(~byte);
    EXPECT_EQ(diff(&before, &after), (Rects{{0, 0, 50, 100}}));
}

TEST_F(ChangeDetectorTest, BlocksAreSixteenPixelsWhateverThePixelSize)
{
    for (const PixelFormat& format : {kRgb565, kBgr24}) {
        SCOPED_TRACE(int(format.bpp));
        const Image before = patterned(40, 20, format);
        Image after = before;
        // Pixel 20 is in the second block, columns 16 to 32, in both formats. Blocks measured in
        // bytes would put it elsewhere.
        pixelByte(after, 20, 3, 0) ^= 0x80;
        EXPECT_EQ(diff(&before, &after), (Rects{{0, 16, 16, 32}}));
    }
}

TEST_F(ChangeDetectorTest, MissingOrMismatchedImagesDamageTheWholeCurrentImage)
{
    const Image current = patterned(30, 20);
    const Rects whole{{0, 0, 20, 30}};
    // Has dimensions but no pixels. As the current image it still damages its whole area, which
    // can only come from width and height.
    Image noData;
    noData.width = 30;
    noData.height = 20;
    Image otherFormat = patterned(30, 20, kRgb565);
    const Image otherSize = patterned(31, 20);

    EXPECT_EQ(diff(nullptr, &current), whole);
    EXPECT_EQ(diff(&otherSize, &current), whole);
    EXPECT_EQ(diff(&otherFormat, &current), whole);
    EXPECT_EQ(diff(&noData, &current), whole);
    EXPECT_EQ(diff(&current, &noData), whole);

    // Without a current image, or with one of no area, there is nothing to send, so the list is
    // empty even though the two images do not match.
    EXPECT_EQ(diff(&current, nullptr), Rects{});
    const Image zeroSized = patterned(0, 20);
    EXPECT_EQ(diff(&zeroSized, &zeroSized), Rects{});
    EXPECT_EQ(diff(&current, &zeroSized), Rects{});
}

TEST_F(ChangeDetectorTest, PixelsNarrowerThanAByteAreNotCompared)
{
    constexpr PixelFormat kFourBit{4, 4, 0, 1, 1, 1, 1, 2, 1, 0, {0, 0, 0}};
    Image before;
    before.allocate(16, 16, kFourBit);
    Image after = before;
    // The empty list matters here: a format that cannot be compared must not be reported as damage
    // to the whole image.
    EXPECT_EQ(diff(&before, &after), Rects{});
}

} // namespace
} // namespace Vonari
