/*
 * Checks how a captured picture of one size is laid into an output of another: which source area
 * is used, where the content lands, and whether it is copied, doubled, cropped or scaled. Tables
 * of sizes go through CaptureFit, whose fields are compared as one Placement, and single source
 * pixels go through outputPixel. The coverage tests take the weight tables for one axis, compare
 * each record with the exact overlap, and run the tables through downscaleAreaBGRA, since table
 * and kernel have to agree on the record format.
 */
#include "windows/CaptureFit.h"

#include "encoders/ColorSIMD.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace Vonari {
namespace {

struct Placement
{
    int32_t srcX, srcY, srcSpanWidth, srcSpanHeight;
    int32_t contentX, contentY, contentWidth, contentHeight;
    bool bilinear;

    bool operator==(const Placement&) const = default;
};

Placement placementOf(const CaptureFit& fit)
{
    // Filled by position: eight of the nine members are int32_t, so swapping two here or in the
    // struct still compiles and shows only as wrong results.
    return {fit.srcX,     fit.srcY,         fit.srcSpanWidth,  fit.srcSpanHeight, fit.contentX,
            fit.contentY, fit.contentWidth, fit.contentHeight, fit.bilinear};
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Placement's namespace;
// without it a failed EXPECT_EQ prints raw bytes.
std::ostream& operator<<(std::ostream& out, const Placement& p)
{
    return out << "source " << p.srcSpanWidth << "x" << p.srcSpanHeight << " at (" << p.srcX
               << ", " << p.srcY << "), content " << p.contentWidth << "x" << p.contentHeight
               << " at (" << p.contentX << ", " << p.contentY << ")"
               << (p.bilinear ? " bilinear" : "");
}

TEST(CaptureFitTest, PlacesEachSourceByItsCase)
{
    struct Case
    {
        const char* name;
        int32_t srcWidth, srcHeight, dstWidth, dstHeight;
        Placement expected;
        // Copied needs the source area to equal the whole output, not just the content: 1584x1183
        // into 1584x1184 keeps its size yet is not copied, because a bar remains. Doubled needs
        // exactly twice the size both ways.
        bool copied, doubled;
    };
    // Source and output sizes; the source area, the content, bilinear; copied, doubled.
    const Case cases[] = {
        {"equal sizes", 1584, 1184, 1584, 1184,
         {0, 0, 1584, 1184, 0, 0, 1584, 1184, false}, true, false},
        {"wide desktop, bars of 146 and 147 rows", 1920, 1080, 1584, 1184,
         {0, 0, 1920, 1080, 0, 146, 1584, 891, false}, false, false},
        {"exactly double", 792, 592, 1584, 1184,
         {0, 0, 792, 592, 0, 0, 1584, 1184, false}, false, true},
        {"centre crop", 1600, 1200, 1584, 1184,
         {8, 8, 1584, 1184, 0, 0, 1584, 1184, false}, true, false},
        {"enlarged bilinearly", 1000, 500, 1584, 1184,
         {0, 0, 1000, 500, 0, 196, 1584, 792, true}, false, false},
        {"one row short: a bottom bar", 1584, 1183, 1584, 1184,
         {0, 0, 1584, 1183, 0, 0, 1584, 1183, false}, false, false},
        {"1x1 into 1x1", 1, 1, 1, 1,
         {0, 0, 1, 1, 0, 0, 1, 1, false}, true, false},
        {"1x1 doubled", 1, 1, 2, 2,
         {0, 0, 1, 1, 0, 0, 2, 2, false}, false, true},
        {"1x1 enlarged to a square", 1, 1, 1584, 1184,
         {0, 0, 1, 1, 200, 0, 1184, 1184, true}, false, false},
        {"1x1 into an odd output", 1, 1, 3, 5,
         {0, 0, 1, 1, 0, 1, 3, 3, true}, false, false},
        {"odd sizes", 1001, 601, 1584, 1184,
         {0, 0, 1001, 601, 0, 116, 1584, 951, true}, false, false},
        {"32 larger both ways: cropped", 1616, 1216, 1584, 1184,
         {16, 16, 1584, 1184, 0, 0, 1584, 1184, false}, true, false},
        {"odd differences: cropped down", 1587, 1185, 1584, 1184,
         {1, 0, 1584, 1184, 0, 0, 1584, 1184, false}, true, false},
        {"33 wider: scaled", 1617, 1184, 1584, 1184,
         {0, 0, 1617, 1184, 0, 12, 1584, 1160, false}, false, false},
        {"33 taller: scaled", 1616, 1217, 1584, 1184,
         {0, 0, 1616, 1217, 6, 0, 1572, 1184, false}, false, false},
        {"narrower and taller: scaled, not cropped", 1600, 1000, 1584, 1184,
         {0, 0, 1600, 1000, 0, 97, 1584, 990, false}, false, false},
        {"double one way only: side bars", 792, 1184, 1584, 1184,
         {0, 0, 792, 1184, 396, 0, 792, 1184, false}, false, false},
        {"one short each way: enlarged to fill", 1583, 1183, 1584, 1184,
         {0, 0, 1583, 1183, 0, 0, 1584, 1184, true}, false, false},
        {"a line across: one row high", 16384, 1, 1584, 1184,
         {0, 0, 16384, 1, 0, 591, 1584, 1, false}, false, false},
        {"a line down: one column wide", 1, 16384, 1584, 1184,
         {0, 0, 1, 16384, 791, 0, 1, 1184, false}, false, false},
    };
    // Two rows worked through: 1920x1080 is scaled by 1584/1920, so 1080 rows become 891 and the
    // 293 left over split into 146 above and 147 below. 1587x1185 is only 3 and 1 larger, within
    // the 32 that are still cropped, so half of each, rounded down, gives the start (1, 0).
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CaptureFit fit(test.srcWidth, test.srcHeight, test.dstWidth, test.dstHeight);
        EXPECT_EQ(fit.dstWidth, test.dstWidth);
        EXPECT_EQ(fit.dstHeight, test.dstHeight);
        EXPECT_EQ(placementOf(fit), test.expected);
        EXPECT_EQ(fit.copied(), test.copied);
        EXPECT_EQ(fit.doubled(), test.doubled);
        EXPECT_GE(fit.dstHeight - fit.contentY - fit.contentHeight, fit.contentY)
            << "an odd bar goes to the bottom";
    }
}

// A source pixel shows where its centre lands among the content's pixels.
TEST(CaptureFitTest, APixelIsPlacedWhereTheFitPutsItsCentre)
{
    struct Case
    {
        const char* name;
        int32_t srcWidth, srcHeight, dstWidth, dstHeight;
        int32_t x, y;
        std::array<int32_t, 2> expected;
    };
    // A result is not clamped to the content: with 8 columns cut from the left, source column 7
    // comes out at -1.
    const Case cases[] = {
        {"equal sizes", 64, 48, 64, 48, 17, 5, {17, 5}},
        {"doubled: the second of its two pixels", 32, 24, 64, 48, 7, 0, {15, 1}},
        {"cropped: moved by the cut", 1600, 1200, 1584, 1184, 8, 9, {0, 1}},
        {"cropped off", 1600, 1200, 1584, 1184, 7, 1199, {-1, 1191}},
        {"letterboxed: below the top bar", 1920, 1080, 1584, 1184, 0, 0, {0, 146}},
        {"letterboxed: the last pixel in the content", 1920, 1080, 1584, 1184, 1919, 1079,
         {1583, 146 + 890}},
        {"halved", 320, 240, 160, 120, 101, 61, {50, 30}},
        {"enlarged into side bars", 10, 20, 40, 40, 9, 19, {39 - 10, 39}},
        {"left of and above the source", 320, 240, 160, 120, -1, -3, {-1, -2}},
        {"no content", 0, 240, 160, 120, 5, 5, {-1, -1}},
    };
    // The centre is scaled, then rounded down. Doubling takes 7 to 7.5 * 2 = 15; halving takes 101
    // to 101.5 / 2 = 50.75, so 50. Left of the source, -1 gives -0.25 and so -1, where truncation
    // would give 0, a pixel inside the content.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const CaptureFit fit(test.srcWidth, test.srcHeight, test.dstWidth, test.dstHeight);
        EXPECT_EQ(fit.outputPixel(test.x, test.y), test.expected);
    }
}

TEST(CaptureFitTest, AZeroSizeLeavesNoContent)
{
    // Each tuple spoils one of the four sizes, the last with a negative value, which has to behave
    // like zero.
    for (const auto& [srcWidth, srcHeight, dstWidth, dstHeight] :
         {std::tuple{0, 10, 10, 10}, std::tuple{10, 0, 10, 10}, std::tuple{10, 10, 0, 10},
          std::tuple{10, 10, 10, -1}}) {
        const CaptureFit fit(srcWidth, srcHeight, dstWidth, dstHeight);
        EXPECT_EQ(fit.contentWidth * fit.contentHeight, 0);
        EXPECT_EQ(fit.srcSpanWidth * fit.srcSpanHeight, 0);
    }
}

TEST(CaptureFitTest, CoverageOfThreeOntoTwo)
{
    // Each output pixel spans 1.5 source pixels. The first covers pixel 0 whole and half of pixel
    // 1, shares of 2/3 and 1/3, or 170.67 and 85.33 of 256. Whole weights may be off by less than
    // one, as 86 and 170 are for the second, but each pair sums to 256.
    const std::vector<AreaTaps> taps = CaptureFit::coverage(3, 2);
    ASSERT_EQ(taps.size(), 2u);
    EXPECT_EQ(taps[0].first, 0);
    EXPECT_EQ(taps[0].count, 2);
    EXPECT_EQ(taps[0].weights[0], 171);
    EXPECT_EQ(taps[0].weights[1], 85);
    EXPECT_EQ(taps[1].first, 1);
    EXPECT_EQ(taps[1].count, 2);
    EXPECT_EQ(taps[1].weights[0], 86);
    EXPECT_EQ(taps[1].weights[1], 170);
}

// Every record is well formed and inside the source; where the output pixel spans at most 16
// source pixels, each weight is within about a 256th of the share of the source pixel it
// covers; and the area kernel takes the table (it leaves the output alone for a bad record).
void checkCoverage(int32_t srcN, int32_t dstN)
{
    SCOPED_TRACE(std::to_string(srcN) + " onto " + std::to_string(dstN));
    const std::vector<AreaTaps> taps = CaptureFit::coverage(srcN, dstN);
    // A failed ASSERT leaves only this function, so a caller that wants to stop has to ask about
    // the failure itself.
    ASSERT_EQ(taps.size(), size_t(dstN));
    const double span = double(srcN) / double(dstN);
    for (int32_t i = 0; i < dstN; ++i) {
        const AreaTaps& t = taps[size_t(i)];
        ASSERT_GE(t.first, 0) << i;
        ASSERT_GE(t.count, 1) << i;
        ASSERT_LE(t.count, AreaTaps::kMaxCount) << i;
        ASSERT_LE(t.first + t.count, srcN) << i;
        int32_t sum = 0;
        for (int32_t p = 0; p < AreaTaps::kMaxCount; ++p) {
            ASSERT_GE(t.weights[p], 0) << i;
            if (p >= t.count) {
                ASSERT_EQ(t.weights[p], 0) << i;
            }
            sum += t.weights[p];
        }
        ASSERT_EQ(sum, 256) << i;
        // A record holds at most kMaxCount taps, so beyond that span it cannot cover all the
        // source pixels and its weights are no longer their shares. 16384 onto 1 ends here.
        if (span > AreaTaps::kMaxCount)
            continue;
        const double begin = i * span;
        const double end = begin + span;
        for (int32_t p = 0; p < t.count; ++p) {
            const double pixel = t.first + p;
            // The overlap of begin to end with the source pixel, as a part of the span. For 3 onto
            // 2, output pixel 1 runs from 1.5 to 3; source pixel 1 overlaps it by 0.5, so its
            // share is 1/3. The max keeps a tap without overlap from going negative.
            const double share =
                std::max(0.0, std::min(end, pixel + 1) - std::max(begin, pixel)) / span;
            ASSERT_NEAR(t.weights[p], share * 256, 1.01) << i << " tap " << p;
        }
    }

    // A flat colour stays that colour through a table whose weights sum to 256, on both axes.
    const std::vector<AreaTaps> single = CaptureFit::coverage(1, 1);
    // First an image srcN wide and one row high, then one column wide and srcN high, so the table
    // under test serves each axis while the 1 onto 1 table holds the other.
    for (const bool columns : {true, false}) {
        const int32_t width = columns ? srcN : 1;
        std::vector<uint8_t> source(size_t(srcN) * 4);
        for (size_t b = 0; b < source.size(); b += 4)
            source[b] = 0x30, source[b + 1] = 0x90, source[b + 2] = 0xE0, source[b + 3] = 0;
        const int32_t outWidth = columns ? dstN : 1;
        const int32_t outHeight = columns ? 1 : dstN;
        // 0x55 is none of the expected bytes, so a pixel the kernel leaves unwritten is caught.
        std::vector<uint8_t> out(size_t(dstN) * 4, 0x55);
        downscaleAreaBGRA(source.data(), size_t(width) * 4, out.data(), size_t(outWidth) * 4,
                          columns ? taps.data() : single.data(), outWidth,
                          columns ? single.data() : taps.data(), outHeight);
        for (size_t b = 0; b < out.size(); b += 4) {
            ASSERT_EQ(out[b], 0x30) << (columns ? "columns" : "rows");
            ASSERT_EQ(out[b + 1], 0x90);
            ASSERT_EQ(out[b + 2], 0xE0);
            ASSERT_EQ(out[b + 3], 0xFF);
        }
    }
}

TEST(CaptureFitTest, CoverageOfEveryPairUpTo64)
{
    for (int32_t srcN = 1; srcN <= 64; ++srcN) {
        for (int32_t dstN = 1; dstN <= 64; ++dstN) {
            checkCoverage(srcN, dstN);
            // One broken rule can fail many of the 4096 pairs; stopping at the first keeps the
            // report readable.
            if (testing::Test::HasFatalFailure())
                return;
        }
    }
}

TEST(CaptureFitTest, CoverageOfTheSizesInUse)
{
    // The letterbox sides of common desktops into the tablet's 1584 x 1184, and the widest
    // reductions a display up to 16384 pixels can ask for.
    const std::pair<int32_t, int32_t> pairs[] = {
        {1920, 1584}, {1080, 891},  {2560, 1584}, {1600, 990},  {3840, 1584}, {2160, 891},
        {1617, 1584}, {1216, 1184}, {5120, 1584}, {2880, 990},  {16384, 1584}, {16384, 1184},
        {16384, 1},   {1583, 1584}, {1184, 1183}, {7680, 1584}, {4320, 891},
    };
    for (const auto& [srcN, dstN] : pairs)
        checkCoverage(srcN, dstN);
}

} // namespace
} // namespace Vonari
