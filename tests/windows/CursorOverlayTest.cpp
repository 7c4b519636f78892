/*
 * Checks the crosshair that CursorOverlay paints into a frame and the rectangles it reports for
 * repainting. Fixed tables cover geometry and clipping, while painted frames are compared pixel by
 * pixel with a crosshair drawn separately by drawVirtualCursor. Painting and rectAt depend only on
 * the position given, but moveTo remembers the last position, so the steps of its test build on
 * each other. Rectangles are written as top, left, bottom, right, whereas positions are x before
 * y.
 */
#include "windows/CursorOverlay.h"

#include "support/RectPrinting.h"
#include "support/SyntheticFrames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kWidth = 40;
constexpr int32_t kHeight = 30;
// Neither of the two crosshair colours nor zero, so a pixel left alone can be told from a drawn
// one and from a cleared one.
constexpr uint32_t kBackground = 0x11223344;
constexpr uint32_t kOutline = 0xFF000000;
constexpr uint32_t kBody = 0xFFFFFFFF;

uint32_t pixelAt(const Image& image, int32_t x, int32_t y)
{
    uint32_t value = 0;
    // Goes by the image's stride, so padded rows are read correctly, and copies the bytes because
    // the data need not be typed as 32-bit values.
    std::memcpy(&value, image.data() + size_t(y) * image.stride() + size_t(x) * 4, 4);
    return value;
}

TEST(CursorOverlayTest, TheGeometryFollowsTheBoxAndBorder)
{
    struct Case
    {
        int32_t size, border;
        int32_t canvas, centre, reach, thickness;
    };
    // The canvas is the box plus 2, the centre is half the canvas and the reach half the box, both
    // rounded down: a box of 15 gives 17, 8 and 7. The thickness is the border but at least 1, and
    // a box of 0 still has a canvas of 2.
    const Case cases[] = {
        {16, 2, 18, 9, 8, 2}, {16, 1, 18, 9, 8, 1}, {16, 0, 18, 9, 8, 1},
        {15, 3, 17, 8, 7, 3}, {0, 0, 2, 1, 0, 1},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.size << " border " << test.border);
        const CursorOverlay overlay(test.size, test.border);
        EXPECT_EQ(overlay.geometry().canvas, test.canvas);
        EXPECT_EQ(overlay.geometry().centre, test.centre);
        EXPECT_EQ(overlay.geometry().reach, test.reach);
        EXPECT_EQ(overlay.geometry().thickness, test.thickness);
    }
}

// The crosshair of a 16-pixel box with a border of 2 (canvas 18, centre 9, reach 8), painted
// into an output for the pointer at (x, y) in output coordinates.
TEST(CursorOverlayTest, PaintsInsideTheOutputAndNowhereElse)
{
    struct Case
    {
        const char* name;
        int32_t x, y;
        bool painted;
    };
    const Case cases[] = {
        {"middle", 20, 15, true},         {"top left corner", 0, 0, true},
        {"bottom right corner", 39, 29, true}, {"left of the output", -1, 10, false},
        {"above the output", 10, -1, false},  {"right of the output", 40, 10, false},
        {"below the output", 10, 30, false},
    };
    const CrosshairGeometry geometry = CrosshairGeometry::at(16, 2, 1.0);
    // Starts as zeros, and both colours are nonzero, so a zero left after drawing marks a
    // transparent pixel of the canvas.
    std::vector<uint32_t> picture(size_t(geometry.canvas) * size_t(geometry.canvas), 0);
    drawVirtualCursor(picture.data(), geometry, kOutline, kBody);

    CursorOverlay overlay(16, 2);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh frame for each case, since paint would otherwise add to the crosshair of the
        // case before.
        Image image = flatFrame(kWidth, kHeight, kBackground);
        overlay.paint(image, test.x, test.y);
        const Rect covered = overlay.rectAt(test.x, test.y, kWidth, kHeight);
        bool anyPainted = false;
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // Puts the canvas centre on the pointer: with the pointer at x = 20 the canvas
                // covers columns 11 to 28 of the output.
                const int32_t cx = x - test.x + geometry.centre;
                const int32_t cy = y - test.y + geometry.centre;
                const bool onCanvas =
                    cx >= 0 && cy >= 0 && cx < geometry.canvas && cy < geometry.canvas;
                const uint32_t drawn =
                    onCanvas ? picture[size_t(cy) * size_t(geometry.canvas) + size_t(cx)] : 0;
                // A pointer outside the output paints nothing, even where its canvas would reach
                // in: at x = -1 the canvas covers columns -10 to 7, and those from 0 on must stay
                // background.
                const uint32_t expected = test.painted && drawn != 0 ? drawn : kBackground;
                ASSERT_EQ(pixelAt(image, x, y), expected) << x << ", " << y;
                if (expected != kBackground) {
                    anyPainted = true;
                    // Whatever is painted must lie inside the reported rectangle, or a repaint of
                    // that rectangle would leave traces. The rectangle may be larger than the
                    // painted part.
                    ASSERT_TRUE(covered.contains({y, x, y + 1, x + 1})) << x << ", " << y;
                }
            }
        }
        // Without this, a paint that did nothing would be caught only by the pixel comparison;
        // here it is named for the case as a whole.
        EXPECT_EQ(anyPainted, test.painted);
    }
}

TEST(CursorOverlayTest, TheBodyIsWhiteTheOutlineBlackAndTheRestTransparent)
{
    CursorOverlay overlay(16, 2);
    Image image = flatFrame(kWidth, kHeight, kBackground);
    overlay.paint(image, 20, 15);
    EXPECT_EQ(pixelAt(image, 20, 15), kBody) << "the centre";
    EXPECT_EQ(pixelAt(image, 20 + 7, 15), kBody) << "along the arm";
    // The reach is 8, so the arm is white up to 7 pixels from the centre and ends in one black
    // pixel. The canvas corner below is 9 away, at its pixel (0, 0).
    EXPECT_EQ(pixelAt(image, 20 + 8, 15), kOutline) << "the arm's tip";
    EXPECT_EQ(pixelAt(image, 20 + 5, 15 - 2), kOutline) << "the arm's side";
    EXPECT_EQ(pixelAt(image, 20 - 9, 15 - 9), kBackground) << "the canvas corner";
    EXPECT_EQ(pixelAt(image, 20 + 4, 15 + 4), kBackground) << "between the arms";
}

TEST(CursorOverlayTest, RectanglesAreEmptyForNegativePositionsAndClippedAtTheEdges)
{
    struct Case
    {
        const char* name;
        int32_t x, y;
        Rect expected;
    };
    // For the middle, left is 20 - 9 = 11 and top is 15 - 9 = 6, and adding 18 gives 29 and 24.
    // Past the right edge at 45, left is 36 and the right side is cut from 54 to 40, so something
    // remains; at 60 the canvas begins at 51 and nothing does. A negative position is empty
    // without regard to overlap.
    const Case cases[] = {
        {"negative x", -1, 5, {}},
        {"negative y", 5, -1, {}},
        {"middle", 20, 15, {6, 11, 24, 29}},
        {"top left corner", 0, 0, {0, 0, 9, 9}},
        {"bottom right corner", 39, 29, {20, 30, 30, 40}},
        {"just past the right edge", 45, 10, {1, 36, 19, 40}},
        {"far past the right edge", 60, 10, {}},
        {"far below", 10, 50, {}},
    };
    const CursorOverlay overlay(16, 2);
    for (const Case& test : cases)
        EXPECT_EQ(overlay.rectAt(test.x, test.y, kWidth, kHeight), test.expected) << test.name;
}

TEST(CursorOverlayTest, AMoveReportsTheOldAndNewRectanglesOnce)
{
    CursorOverlay overlay(16, 2);
    const auto rectAt = [&](int32_t x, int32_t y) { return overlay.rectAt(x, y, kWidth, kHeight); };
    struct Step
    {
        int32_t x, y;
        std::array<Rect, 2> expected;
    };
    // The first rectangle is the place left and the second the place reached. There is nothing to
    // leave on the first move, nothing to report when the position stays the same, and nothing
    // reached when the pointer goes to a negative position.
    const Step steps[] = {
        {20, 15, {Rect{}, rectAt(20, 15)}},
        {20, 15, {Rect{}, Rect{}}},
        {21, 15, {rectAt(20, 15), rectAt(21, 15)}},
        {-1, -1, {rectAt(21, 15), Rect{}}},
        {-1, -1, {Rect{}, Rect{}}},
    };
    for (const Step& step : steps) {
        // The overlay is shared by all steps, so reordering them changes what is expected.
        const std::array<Rect, 2> rects = overlay.moveTo(step.x, step.y, kWidth, kHeight);
        EXPECT_EQ(rects[0], step.expected[0]) << step.x << ", " << step.y;
        EXPECT_EQ(rects[1], step.expected[1]) << step.x << ", " << step.y;
    }
}

} // namespace
} // namespace Vonari
