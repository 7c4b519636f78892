/*
 * Checks the generated test picture pixel by pixel, along with the capture interface around it.
 * Time comes from a manual clock: a grab notices that a tick has passed and reports the whole
 * frame as damaged, and the next copy draws the new picture and clears that damage. The tests
 * sample each drawn layer at chosen sizes and ticks, follow the tick timing to the nanosecond, and
 * compare partial copies with a full one. A capture must be started before it has a picture to
 * copy.
 */
#include "core/TestPatternCapture.h"

#include "base/Region.h"
#include "support/ManualClock.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace Vonari {
namespace {

struct Rgb
{
    uint8_t r;
    uint8_t g;
    uint8_t b;

    friend bool operator==(const Rgb&, const Rgb&) = default;
};

void PrintTo(const Rgb& colour, std::ostream* out)
{
    *out << '(' << int(colour.r) << ", " << int(colour.g) << ", " << int(colour.b) << ')';
}

// Reads a pixel of the frame format, checking the opaque fourth byte on the way.
Rgb pixelAt(const Image& image, int32_t x, int32_t y)
{
    const uint8_t* pixel = image.data() + size_t(y) * image.stride() + size_t(x) * 4;
    EXPECT_EQ(pixel[3], 0xFF);
    // Bytes lie in memory as blue, green, red and then 0xFF, so they are picked in reverse to give
    // red first.
    return {pixel[2], pixel[1], pixel[0]};
}

constexpr int64_t kTick = TestPatternCapture::kTickNs;

// Grabs and copies the way the frame pump does, so that each elapsed tick is drawn.
class Pattern
{
public:
    // The clock is handed to the capture here, and members are built in declaration order, so
    // clock must stay declared before capture.
    Pattern(int32_t width, int32_t height) : capture(width, height, clock) {}

    // Moves to the given tick, one grab per 100 ms step.
    const Image& atTick(int32_t tick)
    {
        // One grab counts as at most one tick however far the clock has moved, so the clock
        // advances a single tick for each grab. The count only rises: asking for an earlier tick
        // returns the current picture. The reference returned is to the member image, which the
        // next call overwrites.
        for (; reached < tick; ++reached) {
            clock.advance(kTick);
            capture.grab();
        }
        EXPECT_TRUE(capture.copyFrame(frame));
        return frame;
    }

    ManualClock clock;
    TestPatternCapture capture;
    Image frame;
    int32_t reached = 0;
};

struct Sample
{
    const char* what;
    int32_t width;
    int32_t height;
    int32_t tick;
    int32_t x;
    int32_t y;
    Rgb colour;
};

constexpr Rgb kLineRowZero{132, 7, 41};

// The expected colours are fixed values for exact positions. At tick 27 the checkerboard has moved
// 27 pixels up and left, so (3, 70) shows what was at (30, 97) and turns from 50 to 200. Pairs
// that differ only in width, 800 against 801, show that noise and cell colours depend on it. The
// stripe pair pins its limit: y = 120 is drawn at height 221, where 221 - 100 = 121, and not at
// height 220.
constexpr std::array kSamples{
    Sample{"ramp grey", 800, 600, 0, 200, 4, {205, 205, 205}},
    Sample{"ramp green over a colour cell", 800, 600, 0, 100, 20, {0, 98, 0}},
    Sample{"ramp red", 800, 600, 0, 77, 12, {74, 0, 0}},
    Sample{"cell 0", 800, 600, 0, 50, 50, {255, 0, 0}},
    Sample{"checkerboard only", 800, 600, 0, 3, 70, {50, 50, 50}},
    Sample{"checkerboard only, moved", 800, 600, 27, 3, 70, {200, 200, 200}},
    Sample{"small square over a cell", 800, 600, 0, 40, 40, {78, 185, 74}},
    Sample{"horizontal line starts", 800, 600, 0, 51, 0, kLineRowZero},
    Sample{"horizontal line ends", 800, 600, 0, 749, 0, kLineRowZero},
    Sample{"past the horizontal line", 800, 600, 0, 750, 0, {200, 200, 200}},
    Sample{"another horizontal line", 800, 600, 0, 60, 74, {220, 5, 176}},
    Sample{"vertical line", 800, 600, 0, 41, 60, {37, 60, 253}},
    Sample{"vertical line, moved checkerboard", 800, 600, 5, 123, 456, {37, 36, 91}},
    Sample{"diagonal stripe", 800, 600, 0, 16, 120, {155, 67, 164}},
    Sample{"noise block", 801, 300, 0, 160, 10, {26, 183, 26}},
    Sample{"noise follows the width", 800, 300, 0, 420, 100, {198, 151, 119}},
    Sample{"noise follows the width, wider", 801, 300, 0, 420, 100, {113, 253, 205}},
    Sample{"cells per row follow the width", 800, 600, 0, 10, 90, {0, 0, 255}},
    Sample{"cells per row follow the width, wider", 801, 600, 0, 10, 90, {255, 255, 0}},
    // Margins are signed: a frame too small for them has no stripes or lines.
    Sample{"stripe needs y below height - 100", 800, 221, 0, 16, 120, {155, 67, 164}},
    Sample{"no stripe at height - 100", 800, 220, 0, 16, 120, {0, 0, 255}},
    Sample{"no stripe in a short frame", 800, 150, 0, 16, 120, {0, 0, 255}},
    Sample{"no stripe in a tiny frame", 60, 60, 0, 10, 35, {255, 0, 0}},
    Sample{"no vertical line in a short frame", 100, 100, 0, 41, 60, {255, 0, 0}},
    Sample{"no horizontal line in a narrow frame", 100, 100, 0, 60, 74, {200, 200, 200}},
    Sample{"1 x 1", 1, 1, 0, 0, 0, kLineRowZero},
    Sample{"3 x 2, last pixel", 3, 2, 0, 2, 1, {124, 37, 65}},
};

TEST(TestPatternCaptureTest, DrawsEachLayerWhereItBelongs)
{
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.what);
        // Each sample gets a new pattern, since sizes differ and its tick must be counted from
        // zero.
        Pattern pattern(sample.width, sample.height);
        ASSERT_TRUE(pattern.capture.start());
        const Image& frame = pattern.atTick(sample.tick);
        ASSERT_EQ(frame.width, sample.width);
        ASSERT_EQ(frame.height, sample.height);
        EXPECT_EQ(pixelAt(frame, sample.x, sample.y), sample.colour);
    }
}

TEST(TestPatternCaptureTest, HorizontalLinesKeepFiftyPixelsFromEitherSide)
{
    Pattern pattern(800, 600);
    ASSERT_TRUE(pattern.capture.start());
    const Image& frame = pattern.atTick(0);
    // Column 50 still belongs to the left margin, and the right one begins at 800 - 50 = 750, so
    // the line covers 51 to 749.
    for (int32_t x = 51; x <= 749; ++x)
        ASSERT_EQ(pixelAt(frame, x, 0), kLineRowZero) << "x " << x;
    EXPECT_NE(pixelAt(frame, 50, 0), kLineRowZero);
}

TEST(TestPatternCaptureTest, TicksOncePerHundredMillisecondsWithWholeFrameDamage)
{
    ManualClock clock;
    TestPatternCapture capture(801, 599, clock);
    ASSERT_TRUE(capture.start());
    // Rect runs top, left, bottom, right, so the height 599 comes before the width 801.
    const Rect whole{0, 0, 599, 801};
    Image before;
    ASSERT_TRUE(capture.copyFrame(before));
    EXPECT_TRUE(capture.grab().isEmpty());

    // One nanosecond short of a tick must report nothing; the single nanosecond added below
    // completes it.
    clock.advance(kTick - 1);
    EXPECT_TRUE(capture.grab().isEmpty());
    clock.advance(1);
    // The redraw stays pending, and reported, until a copy draws it.
    for (int grab = 0; grab < 2; ++grab) {
        const Region damage = capture.grab();
        ASSERT_EQ(damage.rects.size(), 1u);
        EXPECT_EQ(damage.rects[0], whole);
    }
    Image after;
    ASSERT_TRUE(capture.copyFrame(after));
    EXPECT_TRUE(capture.grab().isEmpty());

    // One tick moves the checkerboard one pixel up and to the left.
    EXPECT_FALSE(before.pixels == after.pixels);
    // This pixel lies on an edge of the checkerboard, where a move of one pixel changes the
    // colour. Elsewhere the picture could look the same before and after.
    EXPECT_NE(pixelAt(after, 31, 75), pixelAt(before, 31, 75));
    EXPECT_EQ(pixelAt(after, 31, 75), pixelAt(before, 32, 76));

    // However long it has been, one grab is one tick: this is tick 2, not 6.
    clock.advance(5 * kTick);
    EXPECT_FALSE(capture.grab().isEmpty());
    ASSERT_TRUE(capture.copyFrame(after));
    // At tick 2 the pixel comes from 27 + 2 = 29 and 75 + 2 = 77 of the first picture. Had all the
    // elapsed ticks counted, it would come from (33, 81).
    EXPECT_EQ(pixelAt(after, 27, 75), pixelAt(before, 29, 77));
    // The next tick is measured from the late grab, so the ticks that were missed are not made up
    // afterwards.
    clock.advance(kTick - 1);
    EXPECT_TRUE(capture.grab().isEmpty());
}

TEST(TestPatternCaptureTest, CopyFrameAllocatesOnlyWhenTheImageDoesNotFit)
{
    ManualClock clock;
    TestPatternCapture capture(33, 17, clock);
    Image frame;
    EXPECT_FALSE(capture.copyFrame(frame)); // not started: nothing to copy
    ASSERT_TRUE(capture.start());

    ASSERT_TRUE(capture.copyFrame(frame));
    EXPECT_EQ(frame.width, 33);
    EXPECT_EQ(frame.height, 17);
    EXPECT_TRUE(frame.hasFormat(kFrameFormat));
    const uint8_t* buffer = frame.data();
    ASSERT_TRUE(capture.copyFrame(frame));
    // An unchanged address shows that an image of the right size and format keeps its buffer, so
    // repeated copies do not allocate.
    EXPECT_EQ(frame.data(), buffer);

    Image wrong;
    // A 5 x 5 image does not fit 33 x 17, so the copy must allocate it anew and fill it like the
    // first one.
    wrong.allocate(5, 5, kFrameFormat);
    ASSERT_TRUE(capture.copyFrame(wrong));
    EXPECT_TRUE(wrong.pixels == frame.pixels);
}

TEST(TestPatternCaptureTest, CopyStaleCopiesOnlyTheStaleAreaOfAFrameOfItsSize)
{
    ManualClock clock;
    TestPatternCapture capture(33, 17, clock);
    ASSERT_TRUE(capture.start());
    Image whole;
    ASSERT_TRUE(capture.copyFrame(whole));

    Image frame;
    frame.allocate(33, 17, kFrameFormat); // all zero: no pixel of the pattern
    Region stale;
    // Covers rows 2 to 4 and columns 3 to 39, of which only columns up to 32 exist.
    stale.add({2, 3, 5, 40}); // reaches past the right edge
    ASSERT_TRUE(capture.copyStale(stale, frame));
    for (int32_t y = 0; y < frame.height; ++y) {
        for (int32_t x = 0; x < frame.width; ++x) {
            const uint8_t* pixel = frame.data() + size_t(y) * frame.stride() + size_t(x) * 4;
            // Pixels of the pattern have 0xFF as fourth byte, so a zero there proves that the copy
            // left this pixel alone.
            if (y >= 2 && y < 5 && x >= 3)
                ASSERT_EQ(pixelAt(frame, x, y), pixelAt(whole, x, y)) << x << "," << y;
            else
                ASSERT_EQ(pixel[3], 0) << x << "," << y;
        }
    }

    // A frame of another size is copied whole.
    Image small;
    small.allocate(5, 5, kFrameFormat);
    // The stale area is the same as before, but an image of the wrong size has no earlier content
    // to build on, so the area is ignored.
    ASSERT_TRUE(capture.copyStale(stale, small));
    EXPECT_TRUE(small.pixels == whole.pixels);
}

TEST(TestPatternCaptureTest, CopyRectClipsToThePicture)
{
    struct Case
    {
        const char* what;
        Rect asked;
        Rect copied; // empty: nothing to copy
    };
    // The picture is 33 wide and 17 high, so a bottom of 40 and a right of 90 are cut to 17 and
    // 33, and negative edges are raised to 0. The case "outside" starts at row 17, one past the
    // last row, and the last case has no rows because top equals bottom.
    constexpr std::array cases{
        Case{"inside", {2, 3, 7, 11}, {2, 3, 7, 11}},
        Case{"past the bottom right", {10, 20, 40, 90}, {10, 20, 17, 33}},
        Case{"before the top left", {-5, -8, 4, 6}, {0, 0, 4, 6}},
        Case{"outside", {17, 0, 30, 10}, {}},
        Case{"empty", {4, 4, 4, 9}, {}},
    };
    ManualClock clock;
    TestPatternCapture capture(33, 17, clock);
    ASSERT_TRUE(capture.start());
    Image frame;
    ASSERT_TRUE(capture.copyFrame(frame));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image part;
        // The return value tells whether anything was left after clipping; without that there is
        // no part to look at.
        ASSERT_EQ(capture.copyRect(c.asked, part), !c.copied.isEmpty());
        if (c.copied.isEmpty())
            continue;
        ASSERT_EQ(part.width, c.copied.width());
        ASSERT_EQ(part.height, c.copied.height());
        for (int32_t y = 0; y < part.height; ++y) {
            // The part begins at the clipped corner, not the one asked for: for {-5, -8, 4, 6} its
            // first pixel is (0, 0) of the picture.
            for (int32_t x = 0; x < part.width; ++x)
                ASSERT_EQ(pixelAt(part, x, y), pixelAt(frame, c.copied.left + x, c.copied.top + y));
        }
    }
}

TEST(TestPatternCaptureTest, AnswersLikeAPluginOfItsSize)
{
    ManualClock clock;
    TestPatternCapture capture(1, 1, clock);
    ASSERT_TRUE(capture.start());
    EXPECT_EQ(capture.size(), (CaptureSize{1, 1}));
    EXPECT_EQ(capture.nativeSize(), (CaptureSize{0, 0}));
    // The values start at -1, which is not an expected answer, so an output that the call failed
    // to set would show.
    int32_t geometry[4] = {-1, -1, -1, -1};
    capture.geometry(geometry[0], geometry[1], geometry[2], geometry[3]);
    EXPECT_EQ(std::vector<int32_t>(geometry, geometry + 4), (std::vector<int32_t>{0, 0, 1, 1}));
    int32_t x = -1;
    int32_t y = -1;
    capture.cursorPos(x, y);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(capture.moves().count, 0);
    EXPECT_EQ(capture.outputScale(), 1.0);
    EXPECT_EQ(capture.displayScale(), 1.0);
    EXPECT_FALSE(capture.canWaitForFrame());
    EXPECT_FALSE(capture.setResize(640, 480));

    // A size with a zero side cannot start, and a grab on a capture that never started must report
    // no damage.
    TestPatternCapture empty(0, 10, clock);
    EXPECT_FALSE(empty.start());
    EXPECT_TRUE(empty.grab().isEmpty());
}

} // namespace
} // namespace Vonari
