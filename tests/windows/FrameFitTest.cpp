/*
 * Compares the CPU fit of a captured frame into an output image, byte for byte, with a plain
 * pixel-by-pixel reference. The sizes are chosen so that copying, doubling, averaging over areas
 * and bilinear enlargement are all covered, with and without bars. Other tests check what a fitter
 * keeps from frame to frame: its area tables are rebuilt only when they no longer fit, and
 * repeating a geometry allocates nothing.
 */
#include "windows/FrameFit.h"

#include "encoders/ColorSIMD.h"
#include "support/AllocationCount.h"
#include "support/SyntheticFrames.h"
#include "windows/CaptureFit.h"
#include "windows/FitReference.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// The first pixel that differs, for a readable failure.
std::string firstDifference(const Image& actual, const Image& expected)
{
    // Goes row by row, so it names the leftmost pixel of the topmost differing row. One offset
    // serves both images, which must therefore share size and stride.
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const size_t at = size_t(y) * expected.stride() + size_t(x) * 4;
            if (std::memcmp(actual.data() + at, expected.data() + at, 4) != 0)
                return "first difference at (" + std::to_string(x) + ", " + std::to_string(y)
                    + ")";
        }
    }
    return "equal";
}

struct FitCase
{
    const char* name;
    int32_t srcWidth, srcHeight, dstWidth, dstHeight;
};

// The tiny and odd sizes bring out rounding and edges: a 1 x 1 source has no neighbour to blend
// with, so the reference takes the pixel itself at weight 0.
const FitCase kFitCases[] = {
    {"equal sizes", 1584, 1184, 1584, 1184},
    {"letterboxed by area", 1920, 1080, 1584, 1184},
    {"doubled", 792, 592, 1584, 1184},
    {"cropped", 1600, 1200, 1584, 1184},
    {"enlarged bilinearly", 1000, 500, 1584, 1184},
    {"one row short", 1584, 1183, 1584, 1184},
    {"side bars", 40, 90, 64, 90},
    {"odd sizes by area", 101, 37, 50, 50},
    {"1x1 enlarged", 1, 1, 3, 5},
    {"1x1 doubled", 1, 1, 2, 2},
    {"odd crop", 7, 5, 4, 2},
};

TEST(FrameFitTest, FitsEveryCaseAsThePlainReferenceWithBarsOfZero)
{
    // One fitter serves all cases, so anything it keeps from one geometry must not show in the
    // next.
    FrameFit fitter;
    for (const FitCase& test : kFitCases) {
        SCOPED_TRACE(test.name);
        // In noise, neighbouring pixels differ, so a source index off by one is seen; a flat
        // picture would hide it.
        const Image source = noiseFrame(test.srcWidth, test.srcHeight, 7);
        Image output;
        output.allocate(test.dstWidth, test.dstHeight, kFrameFormat);
        // Whatever the last frame left must not show through a bar.
        std::memset(output.data(), 0xAB, output.byteCount());
        fitter.fit(source.data(), source.width, source.height, output);
        const Image expected =
            referenceFit(source.data(), source.width, source.height, test.dstWidth, test.dstHeight);
        EXPECT_EQ(std::memcmp(output.data(), expected.data(), expected.byteCount()), 0)
            << firstDifference(output, expected);
    }
}

TEST(FrameFitTest, TheBarsAboveAndBelowAreWholeRowsOfZero)
{
    // At full width the content is 1584 x 1080 / 1920 = 891 rows high. The 293 rows left over
    // split into 146 above and 147 below.
    const Image source = flatFrame(1920, 1080, 0xFF405060);
    Image output;
    output.allocate(1584, 1184, kFrameFormat);
    std::memset(output.data(), 0xAB, output.byteCount());
    FrameFit().fit(source.data(), source.width, source.height, output);
    // Averaging a flat picture gives back its own value, so content rows can be compared with the
    // source colour exactly.
    const auto rowIs = [&](int32_t y, uint32_t value) {
        for (int32_t x = 0; x < output.width; ++x) {
            uint32_t pixel = 0;
            std::memcpy(&pixel, output.data() + size_t(y) * output.stride() + size_t(x) * 4, 4);
            if (pixel != value)
                return false;
        }
        return true;
    };
    for (int32_t y = 0; y < 146; ++y)
        ASSERT_TRUE(rowIs(y, 0)) << y;
    for (int32_t y = 146; y < 146 + 891; ++y)
        ASSERT_TRUE(rowIs(y, 0xFF405060)) << y;
    for (int32_t y = 146 + 891; y < 1184; ++y)
        ASSERT_TRUE(rowIs(y, 0)) << y;
}

TEST(FrameFitTest, TheAreaTablesAreBuiltOnlyWhenTheGeometryChanges)
{
    struct Step
    {
        int32_t srcWidth, srcHeight, dstWidth, dstHeight;
        // The total since the fitter was made, not the builds of this step.
        uint64_t builds;
    };
    // Only the latest tables are kept: the fifth step still finds those of the first, as bilinear
    // and doubled frames leave them alone, but the last step returns to that geometry after two
    // others and must build again.
    const Step steps[] = {
        {192, 108, 158, 118, 1}, // area: built
        {192, 108, 158, 118, 1}, // the same geometry
        {100, 50, 158, 118, 1},  // bilinear: no tables
        {79, 59, 158, 118, 1},   // doubled: none either
        {192, 108, 158, 118, 1}, // back, the tables still fit
        {256, 160, 158, 118, 2}, // another source
        {256, 160, 150, 118, 3}, // another content
        {192, 108, 158, 118, 4},
    };
    FrameFit fitter;
    for (const Step& step : steps) {
        const Image source = noiseFrame(step.srcWidth, step.srcHeight, 3);
        Image output;
        output.allocate(step.dstWidth, step.dstHeight, kFrameFormat);
        fitter.fit(source.data(), source.width, source.height, output);
        EXPECT_EQ(fitter.tableBuilds(), step.builds)
            << step.srcWidth << "x" << step.srcHeight << " into " << step.dstWidth << "x"
            << step.dstHeight;
    }
}

TEST(FrameFitTest, AFrameOfAKnownGeometryAllocatesNothing)
{
    for (const FitCase& test : kFitCases) {
        SCOPED_TRACE(test.name);
        const Image source = noiseFrame(test.srcWidth, test.srcHeight, 5);
        Image output;
        output.allocate(test.dstWidth, test.dstHeight, kFrameFormat);
        // The first fit may build tables and grow buffers; only the second, of the same geometry,
        // is counted.
        FrameFit fitter;
        fitter.fit(source.data(), source.width, source.height, output);
        EXPECT_EQ(allocationsDuring(
                      [&] { fitter.fit(source.data(), source.width, source.height, output); }),
                  0);
    }
}

} // namespace
} // namespace Vonari
