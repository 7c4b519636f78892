/*
 * Checks that the pointer's shape is drawn over a captured frame at the right place and that the
 * reported damage fits. The fixture holds a noise frame, a simulated pointer and one
 * PointerComposite; what compose() returns is compared with expectedWith(), which paints the same
 * shape by plain loops. After a compose, cursorDamage()[0] is the rectangle the last blend gave up
 * and [1] the one just blended, each empty when there is none. The composite keeps its last blend
 * between calls, so most tests compose twice and look at the second result.
 */
#include "windows/PointerComposite.h"

#include "support/AllocationCount.h"
#include "support/MachineClock.h"
#include "support/PointerPlacement.h"
#include "support/RectPrinting.h"
#include "support/SyntheticFrames.h"
#include "windows/CursorCapture.h"

#include <sim/Cursors.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <span>
#include <vector>

namespace Vonari {
namespace {

constexpr int32_t kCompositeWidth = 64;
constexpr int32_t kCompositeHeight = 48;
// The captured display on the virtual desktop: frame (0, 0) is screen (100, 50).
constexpr RECT kSource{100, 50, 100 + kCompositeWidth, 50 + kCompositeHeight};

// Shapes of opaque and transparent pixels only, so that the blend's result is plain.
// A red arrow of 6 x 5 whose first column is transparent, hot spot (1, 2).
sim::Cursor arrowCursor()
{
    sim::Cursor cursor;
    cursor.width = 6;
    cursor.height = 5;
    // Row by row, as 0xAARRGGBB. The transparent first column is still part of the shape, so it
    // counts in the damage rectangle though it changes no pixel.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            cursor.pixels.push_back(x == 0 ? 0x00000000 : 0xFFFF0000);
    cursor.xHotspot = 1;
    cursor.yHotspot = 2;
    return cursor;
}

// A green block of 4 x 4, hot spot (0, 0).
sim::Cursor blockCursor()
{
    sim::Cursor cursor;
    cursor.width = 4;
    cursor.height = 4;
    cursor.pixels.assign(16, 0xFF00FF00);
    return cursor;
}

class PointerCompositeTest : public testing::Test
{
public:
    PointerCompositeTest()
    {
        sim::setPointer(arrow, true);
        placePointer(kSource.left + 20, kSource.top + 20);
    }

    const uint8_t* compose(PointerComposite& target)
    {
        return target.compose(std::span<const uint8_t>(frame.data(), frame.byteCount()),
                              frame.width, frame.height, kSource);
    }
    const uint8_t* compose() { return compose(composite); }

    // The frame with the handle's shape over it for the pointer at (x, y) in frame
    // coordinates: opaque shape pixels replace the colour, the frame keeps its fourth byte.
    std::vector<uint8_t> expectedWith(HCURSOR handle, int32_t x, int32_t y)
    {
        Image shape;
        std::vector<uint8_t> mask;
        int32_t hotX = 0;
        int32_t hotY = 0;
        // A capture of its own, so that the reference does not go through the one the composite
        // uses.
        CursorCapture reference(clock);
        EXPECT_TRUE(reference.shapeFor(handle, shape, mask, hotX, hotY));
        std::vector<uint8_t> expected(frame.data(), frame.data() + frame.byteCount());
        for (int32_t sy = 0; sy < shape.height; ++sy) {
            for (int32_t sx = 0; sx < shape.width; ++sx) {
                // The hot spot is the shape pixel that sits on the pointer's position: with the
                // pointer at (20, 20) and hot spot (1, 2), shape pixel (0, 0) lands at (19, 18).
                const int32_t fx = x - hotX + sx;
                const int32_t fy = y - hotY + sy;
                const uint8_t* from = shape.data() + size_t(sy) * shape.stride() + size_t(sx) * 4;
                // With partial alpha the plain copy below would no longer equal a blend.
                EXPECT_TRUE(from[3] == 0 || from[3] == 0xFF);
                if (fx < 0 || fy < 0 || fx >= frame.width || fy >= frame.height || from[3] == 0)
                    continue;
                uint8_t* to = expected.data() + size_t(fy) * frame.stride() + size_t(fx) * 4;
                std::memcpy(to, from, 3);
            }
        }
        return expected;
    }
    std::vector<uint8_t> unchangedFrame() const
    {
        return {frame.data(), frame.data() + frame.byteCount()};
    }
    static std::vector<uint8_t> bytesOf(const uint8_t* composed, const Image& like)
    {
        return {composed, composed + like.byteCount()};
    }

    // The order matters, as members are built from top to bottom: the capture needs the clock, the
    // composite needs the capture, and the constructor's body needs the arrow's handle.
    MachineClock clock;
    CursorCapture cursor{clock};
    PointerComposite composite{cursor};
    Image frame = noiseFrame(kCompositeWidth, kCompositeHeight, 11);
    HCURSOR arrow = sim::addCursor(arrowCursor());
    HCURSOR block = sim::addCursor(blockCursor());
};

// Where the arrow covers the frame with the pointer at (x, y) in frame coordinates.
Rect arrowAt(int32_t x, int32_t y)
{
    // Rect takes top, left, bottom, right. The arrow starts one column left of the pointer and two
    // rows above it, so (20, 20) gives {18, 19, 23, 25}.
    return Rect{y - 2, x - 1, y + 3, x + 5}.intersected({0, 0, kCompositeHeight, kCompositeWidth});
}

TEST_F(PointerCompositeTest, ThePointerIsBlendedClippedToTheFrame)
{
    struct Case
    {
        const char* name;
        int32_t x, y; // frame coordinates
        Rect blended;
    };
    // At x = -4 the arrow spans columns -5 to 0, so only its last column shows; at x = -5 it ends
    // just before column 0 and nothing is blended.
    const Case cases[] = {
        {"inside", 20, 20, {18, 19, 23, 25}},
        {"hanging over the top left", 0, 0, {0, 0, 3, 5}},
        {"hanging over the bottom right", 63, 47, {45, 62, 48, 64}},
        {"one column left inside", -4, 20, {18, 0, 23, 1}},
        {"just off the left", -5, 20, {}},
        {"below the frame", 20, 50, {}},
        {"far off", -4000, 9000, {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        placePointer(kSource.left + test.x, kSource.top + test.y);
        // A new composite has no earlier blend to take back, hence the empty first rectangle
        // below.
        PointerComposite fresh(cursor);
        const uint8_t* composed = compose(fresh);
        EXPECT_EQ(bytesOf(composed, frame), expectedWith(arrow, test.x, test.y));
        EXPECT_EQ(fresh.cursorDamage()[0], Rect{});
        EXPECT_EQ(fresh.cursorDamage()[1], test.blended);
    }
}

TEST_F(PointerCompositeTest, AHiddenPointerRestoresTheLastBlendAndBlendsNothing)
{
    compose();
    sim::setPointer(arrow, false);
    EXPECT_EQ(bytesOf(compose(), frame), unchangedFrame());
    EXPECT_EQ(composite.cursorDamage()[0], arrowAt(20, 20));
    EXPECT_EQ(composite.cursorDamage()[1], Rect{});
}

TEST_F(PointerCompositeTest, TheSameHandleAndPositionCopyNothing)
{
    const uint8_t* first = compose();
    const std::vector<uint8_t> shown = bytesOf(first, frame);
    // A change the composite must not pick up, as no new frame was announced.
    frame.data()[0] ^= 0xFF;
    const uint8_t* second = compose();
    EXPECT_EQ(second, first);
    EXPECT_EQ(bytesOf(second, frame), shown);
    EXPECT_EQ(composite.cursorDamage()[0], Rect{});
    EXPECT_EQ(composite.cursorDamage()[1], Rect{});
}

TEST_F(PointerCompositeTest, AMoveOnAnUnchangedFrameChangesOnlyItsTwoRectangles)
{
    compose();
    placePointer(kSource.left + 40, kSource.top + 30);
    const uint8_t* composed = nullptr;
    // The first compose may allocate; a move on the same frame must make do with the memory
    // already there.
    EXPECT_EQ(allocationsDuring([&] { composed = compose(); }), 0);
    EXPECT_EQ(bytesOf(composed, frame), expectedWith(arrow, 40, 30));
    EXPECT_EQ(composite.cursorDamage()[0], arrowAt(20, 20));
    EXPECT_EQ(composite.cursorDamage()[1], arrowAt(40, 30));
    // The arrow's old and new rectangles do not overlap, so a pixel that differs from the frame
    // outside the new one is a remnant of the old blend or a stray write.
    for (int32_t y = 0; y < kCompositeHeight; ++y) {
        for (int32_t x = 0; x < kCompositeWidth; ++x) {
            const size_t at = size_t(y) * frame.stride() + size_t(x) * 4;
            if (std::memcmp(composed + at, frame.data() + at, 4) != 0) {
                ASSERT_TRUE(arrowAt(40, 30).contains({y, x, y + 1, x + 1})) << x << ", " << y;
            }
        }
    }
}

TEST_F(PointerCompositeTest, ANewHandleIsBlendedWithItsOwnShape)
{
    compose();
    // The block's rectangle overlaps the arrow's. The arrow has to be taken back before the block
    // is drawn, or the restore would wipe out part of the block.
    sim::setPointer(block, true);
    EXPECT_EQ(bytesOf(compose(), frame), expectedWith(block, 20, 20));
    EXPECT_EQ(composite.cursorDamage()[0], arrowAt(20, 20));
    EXPECT_EQ(composite.cursorDamage()[1], (Rect{20, 20, 24, 24}));
}

// A full copy must still report where the pointer was, or the client keeps it painted there:
// the new frame's own damage never covers the pointer.
TEST_F(PointerCompositeTest, AFullCopyReportsThePlaceThePointerLeft)
{
    struct Case
    {
        const char* name;
        // Runs between the two composes. It reaches the fixture through a reference to the base
        // class, which would not let the derived test's code at protected members, so they have to
        // be public.
        std::function<void(PointerCompositeTest&)> between;
        Rect old;
    };
    const Case cases[] = {
        {"new frame, pointer moved",
         [](PointerCompositeTest& t) {
             t.frame.data()[5] ^= 0xFF;
             t.composite.dueForFullCopy();
             placePointer(kSource.left + 40, kSource.top + 30);
         },
         arrowAt(20, 20)},
        {"new frame, pointer still", [](PointerCompositeTest& t) { t.composite.dueForFullCopy(); },
         arrowAt(20, 20)},
        {"new frame, pointer hidden before",
         [](PointerCompositeTest& t) {
             // Composing while hidden takes the arrow back, so the full copy that follows has no
             // old place to report.
             sim::setPointer(t.arrow, false);
             t.compose();
             sim::setPointer(t.arrow, true);
             t.composite.dueForFullCopy();
         },
         {}},
        {"frame of another size",
         [](PointerCompositeTest& t) {
             t.frame = noiseFrame(kCompositeWidth, kCompositeHeight - 8, 12);
             t.composite.frameSizeChanged();
         },
         {}},
        {"frame size changed unannounced",
         [](PointerCompositeTest& t) { t.frame = noiseFrame(kCompositeWidth - 8, kCompositeHeight, 13); }, {}},
        {"capture stopped",
         [](PointerCompositeTest& t) {
             t.composite.stop();
             placePointer(kSource.left + 40, kSource.top + 30);
         },
         {}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        PointerCompositeTest& t = *this;
        // Earlier cases leave another frame, size or pointer place behind. After stop() the
        // composite has no last blend either, so each case starts alike.
        t.frame = noiseFrame(kCompositeWidth, kCompositeHeight, 11);
        placePointer(kSource.left + 20, kSource.top + 20);
        composite.stop();
        compose();
        test.between(t);
        // A case may have moved the pointer, so its place is asked for: screen (140, 80) is (40,
        // 30) in the frame.
        POINT at{};
        GetCursorPos(&at);
        const int32_t x = at.x - kSource.left;
        const int32_t y = at.y - kSource.top;
        const uint8_t* composed = nullptr;
        const int allocations = allocationsDuring([&] { composed = compose(); });
        EXPECT_EQ(bytesOf(composed, frame), expectedWith(arrow, x, y));
        EXPECT_EQ(composite.cursorDamage()[0], test.old);
        const Rect frameArea{0, 0, frame.height, frame.width};
        EXPECT_EQ(composite.cursorDamage()[1],
                  (Rect{y - 2, x - 1, y + 3, x + 5}.intersected(frameArea)));
        // Only a full copy at the same size that also gives up an old blend is held to no
        // allocation; the other cases may allocate.
        if (frame.width == kCompositeWidth && frame.height == kCompositeHeight && test.old != Rect{}) {
            EXPECT_EQ(allocations, 0) << "a full copy of a frame of the same size";
        }
    }
}

} // namespace
} // namespace Vonari
