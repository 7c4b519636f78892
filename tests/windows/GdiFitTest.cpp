/*
 * Checks the arithmetic that places a display inside a target size, without touching a screen or a
 * device context. A table of size pairs goes through computeFit one row at a time, and each result
 * is compared field by field with the row's expectation. The rows share no state, so their order
 * is free.
 */
#include "windows/GdiFit.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace Vonari {
namespace {

TEST(GdiFitTest, TheDisplayIsCopiedCroppedOrShrunkIntoTheTarget)
{
    struct Case
    {
        const char* name;
        int32_t targetWidth, targetHeight, displayWidth, displayHeight;
        // Filled by position: validity, source x, y, width and height, the same four for the
        // destination, then the stretch mode.
        GdiFit expected;
    };
    // Expected where the display is cropped or copied pixel for pixel.
    constexpr int32_t kCopy = COLORONCOLOR;
    // Also expected when one side is smaller and the other equal, though nothing is scaled then.
    constexpr int32_t kShrink = HALFTONE;
    // Up to 32 surplus pixels a side are cropped, half off the left or top rounded down: 132 into
    // 100 starts at 16, 101 at 0. From 33 the whole display is shrunk: 133x100 into 100x100 gives
    // a height of 100 * 100 / 133 = 75, and (100 - 75) / 2 = 12 rows above it.
    const Case cases[] = {
        {"EqualSizes", 1584, 1184, 1584, 1184,
         {true, 0, 0, 1584, 1184, 0, 0, 1584, 1184, kCopy}},
        {"SixteenLargerEachWay", 1584, 1184, 1600, 1200,
         {true, 8, 8, 1584, 1184, 0, 0, 1584, 1184, kCopy}},
        {"ThirtyTwoLargerEachWay", 100, 100, 132, 132,
         {true, 16, 16, 100, 100, 0, 0, 100, 100, kCopy}},
        {"OneLargerCropsNothingOff", 100, 100, 101, 100,
         {true, 0, 0, 100, 100, 0, 0, 100, 100, kCopy}},
        {"ThirtyThreeWiderIsShrunk", 100, 100, 133, 100,
         {true, 0, 0, 133, 100, 0, 12, 100, 75, kShrink}},
        {"ThirtyThreeTallerIsShrunk", 100, 100, 100, 133,
         {true, 0, 0, 100, 133, 12, 0, 75, 100, kShrink}},
        {"MuchLargerIsShrunkBetweenBands", 1584, 1184, 3000, 2000,
         {true, 0, 0, 3000, 2000, 0, 64, 1584, 1056, kShrink}},
        {"OneSideSmallerShrinksTheOther", 100, 100, 200, 80,
         {true, 0, 0, 200, 80, 0, 30, 100, 40, kShrink}},
        {"OneSideSmallerIsCentredUnscaled", 100, 100, 100, 80,
         {true, 0, 0, 100, 80, 0, 10, 100, 80, kShrink}},
        // Filling either side would enlarge the display.
        {"SlightlySmallerBothWays", 100, 100, 90, 95, {}},
        {"ExactlyDoubleIsLeftToTheCore", 1584, 1184, 792, 592, {}},
        {"SmallerBothWaysIsNeverEnlarged", 1584, 1184, 1000, 800, {}},
        {"ZeroTarget", 0, 0, 1920, 1080, {}},
        {"ZeroTargetHeight", 1584, 0, 1920, 1080, {}},
        {"ZeroDisplay", 1584, 1184, 0, 1080, {}},
        {"NegativeTarget", -1584, 1184, 1920, 1080, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const GdiFit fit = computeFit(test.targetWidth, test.targetHeight, test.displayWidth,
                                      test.displayHeight);
        EXPECT_EQ(fit.valid, test.expected.valid);
        // Without a fit on both sides the rectangles mean nothing; a disagreement has already been
        // reported by the check above.
        if (!fit.valid || !test.expected.valid)
            continue;
        EXPECT_EQ(fit.sourceX, test.expected.sourceX);
        EXPECT_EQ(fit.sourceY, test.expected.sourceY);
        EXPECT_EQ(fit.sourceWidth, test.expected.sourceWidth);
        EXPECT_EQ(fit.sourceHeight, test.expected.sourceHeight);
        EXPECT_EQ(fit.destX, test.expected.destX);
        EXPECT_EQ(fit.destY, test.expected.destY);
        EXPECT_EQ(fit.destWidth, test.expected.destWidth);
        EXPECT_EQ(fit.destHeight, test.expected.destHeight);
        EXPECT_EQ(fit.stretchMode, test.expected.stretchMode);
    }
}

} // namespace
} // namespace Vonari
