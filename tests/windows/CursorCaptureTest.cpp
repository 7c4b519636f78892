#include "windows/CursorCapture.h"

#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/SimulatedTime.h"

#include <sim/Cursors.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vonari {
namespace {

// What the captures of tests that do not age their cache keep time on.
MachineClock machine;

// Every pixel gets the same value, so the shape stays uniform when it is scaled and one value is
// enough to compare with. Module and resource name are the same for all cursors made here; two of
// them can differ only in handle, size, colour and hot spot.
sim::Cursor colourCursor(LONG width, LONG height, uint32_t pixel, DWORD xHotspot = 0,
                         DWORD yHotspot = 0)
{
    sim::Cursor cursor;
    cursor.width = width;
    cursor.height = height;
    cursor.pixels.assign(size_t(width) * size_t(height), pixel);
    cursor.xHotspot = xHotspot;
    cursor.yHotspot = yHotspot;
    cursor.module = u"C:\\Windows\\System32\\user32.dll";
    cursor.resourceName = u"ARROW";
    return cursor;
}

// Four pixels in a row, one of each kind a monochrome shape has: transparent (AND 1, XOR 0),
// white (0, 1), black (0, 0) and inverting (1, 1); two rows alike.
sim::Cursor iBeam()
{
    // The pixels member stays empty: this shape is described by its two masks alone.
    sim::Cursor cursor;
    cursor.width = 4;
    cursor.height = 2;
    cursor.andMask = {1, 0, 0, 1, 1, 0, 0, 1};
    cursor.xorMask = {0, 1, 0, 1, 0, 1, 0, 1};
    cursor.xHotspot = 1;
    cursor.yHotspot = 1;
    cursor.resourceId = 32513;
    return cursor;
}

// Starts with a hot spot of -1, which no test expects, so a call that leaves the hot spot
// unwritten fails the comparison.
struct Shape
{
    Image image;
    std::vector<uint8_t> mask;
    int32_t hotX = -1;
    int32_t hotY = -1;

    // Copies width times height values in one block, so it relies on rows that follow each other
    // without padding. An image with a wider stride would have to be copied row by row.
    std::vector<uint32_t> pixels() const
    {
        std::vector<uint32_t> values(size_t(image.width) * size_t(image.height));
        std::memcpy(values.data(), image.data(), values.size() * sizeof(uint32_t));
        return values;
    }
};

Shape shapeOf(CursorCapture& capture, HCURSOR handle)
{
    Shape shape;
    // The expectation does not end the test: after a failed call the caller still gets whatever
    // was written, and its own comparisons fail as well.
    EXPECT_TRUE(capture.shapeFor(handle, shape.image, shape.mask, shape.hotX, shape.hotY));
    return shape;
}

// The placeholder is one transparent pixel with an empty mask and its hot spot at the origin, a
// valid image rather than an image of no size.
void expectPlaceholder(const Shape& shape)
{
    EXPECT_EQ(shape.image.width, 1);
    EXPECT_EQ(shape.image.height, 1);
    EXPECT_EQ(shape.pixels(), std::vector<uint32_t>{0});
    EXPECT_EQ(shape.mask, std::vector<uint8_t>{0});
    EXPECT_EQ(shape.hotX, 0);
    EXPECT_EQ(shape.hotY, 0);
}

TEST(CursorCaptureTest, ShapesKeepTheirSizeUpTo256AndTheHotSpotFollows)
{
    struct Case
    {
        LONG side;
        DWORD xHotspot, yHotspot;
        int32_t drawn;
        int32_t hotX, hotY;
    };
    // Sides above 256 are scaled down and the hot spot with them, rounded down: 511 of 512 becomes
    // 511 * 256 / 512 = 255. In the last case 299 of 300 gives 299 * 256 / 300 = 255, and 600 ends
    // at 255 too, the last pixel of the drawn shape.
    const Case cases[] = {
        {48, 24, 24, 48, 24, 24},
        {512, 511, 0, 256, 255, 0},
        {300, 600, 299, 256, 255, 255}, // a hot spot beyond the shape is held inside it
    };
    CursorCapture capture(machine);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.side);
        const HCURSOR handle =
            sim::addCursor(colourCursor(test.side, test.side, 0xFF102030, test.xHotspot,
                                        test.yHotspot));
        const Shape shape = shapeOf(capture, handle);
        EXPECT_EQ(shape.image.width, test.drawn);
        EXPECT_EQ(shape.image.height, test.drawn);
        EXPECT_TRUE(shape.image.hasFormat(kFrameFormat));
        EXPECT_EQ(shape.hotX, test.hotX);
        EXPECT_EQ(shape.hotY, test.hotY);
        EXPECT_EQ(shape.pixels(),
                  std::vector<uint32_t>(size_t(test.drawn) * size_t(test.drawn), 0xFF102030));
        // The mask has one bit per pixel and rows of whole bytes: a width of 48 takes 6 bytes and
        // 256 takes 32. Every pixel is opaque here, so every bit is set.
        const size_t rowBytes = (size_t(test.drawn) + 7) / 8;
        EXPECT_EQ(shape.mask, std::vector<uint8_t>(rowBytes * size_t(test.drawn), 0xFF));
    }
}

TEST(CursorCaptureTest, AMonochromeShapeIsMeasuredAndMaskedFromItsMasks)
{
    CursorCapture capture(machine);
    const Shape shape = shapeOf(capture, sim::addCursor(iBeam()));
    EXPECT_EQ(shape.image.width, 4);
    EXPECT_EQ(shape.image.height, 2);
    // An inverting pixel cannot be expressed in a plain image, so it is expected as opaque white,
    // like the white one beside it.
    const std::vector<uint32_t> row = {0, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
    std::vector<uint32_t> expected = row;
    expected.insert(expected.end(), row.begin(), row.end());
    EXPECT_EQ(shape.pixels(), expected);
    // The leftmost pixel is the highest bit. The first pixel is transparent and the other three
    // are drawn, which gives 0111 0000, or 0x70, for each row.
    EXPECT_EQ(shape.mask, (std::vector<uint8_t>{0x70, 0x70}));
    EXPECT_EQ(shape.hotX, 1);
    EXPECT_EQ(shape.hotY, 1);
}

TEST(CursorCaptureTest, AColourShapeComesPremultipliedWithItsMaskFromAlphaAbove96)
{
    sim::Cursor cursor = colourCursor(4, 1, 0);
    // The second and third pixels stand on either side of the mask's limit: alpha 0x60 is 96 and
    // stays out, 0x61 is 97 and goes in. With the first pixel that sets bits 1010, hence 0xA0.
    // Premultiplying scales each channel by alpha, so 0xFF at alpha 0x80 becomes 0x80, and the
    // blue of the last pixel vanishes at alpha 0.
    cursor.pixels = {0x80FF0000, 0x60FFFFFF, 0x6100FF00, 0x000000FF};
    CursorCapture capture(machine);
    const Shape shape = shapeOf(capture, sim::addCursor(cursor));
    EXPECT_EQ(shape.pixels(),
              (std::vector<uint32_t>{0x80800000, 0x60606060, 0x61006100, 0x00000000}));
    EXPECT_EQ(shape.mask, std::vector<uint8_t>{0xA0});
}

TEST(CursorCaptureTest, AShapeWithoutBitmapsIsDrawnAtTheSystemCursorSize)
{
    sim::Cursor cursor = colourCursor(8, 8, 0xFF00FF00, 4, 6);
    cursor.bitmaps = false;
    // Differs from the cursor's own 8 by 8, so the result shows which size was used. The hot spot
    // is expected as given, 4 and 6, and not scaled to 40 by 20.
    sim::setCursorSize(40, 20);
    LogCapture log;
    CursorCapture capture(machine);
    const Shape shape = shapeOf(capture, sim::addCursor(cursor));
    EXPECT_EQ(shape.image.width, 40);
    EXPECT_EQ(shape.image.height, 20);
    EXPECT_EQ(shape.pixels(), std::vector<uint32_t>(800, 0xFF00FF00));
    EXPECT_EQ(shape.hotX, 4);
    EXPECT_EQ(shape.hotY, 6);
}

// Reports are once per process, so each case runs in a process of its own; each asks twice.
TEST(CursorCaptureTest, AShapeThatCannotBeHadIsThePlaceholderReportedOnce)
{
    struct Case
    {
        const char* name;
        std::function<void()> arrange;
        bool unknownHandle;
        std::vector<std::string> errors;
    };
    // The number in each line is the Windows error of the arranged failure, such as 31 for
    // ERROR_GEN_FAILURE. Where no call fails it is the 0 set before each round.
    const Case cases[] = {
        {"HandleRefused", [] {}, true,
         {"[cursor] GetIconInfoExW refused the handle (GetLastError 1402)"}},
        {"NoSizeAtAll",
         [] {
             // With no bitmaps and a system cursor size of zero, neither source of a size is left,
             // so both reports are expected, in that order.
             sim::setCursorSize(0, 0);
             sim::Cursor cursor = colourCursor(8, 8, 0xFF000000);
             cursor.bitmaps = false;
             sim::setPointer(sim::addCursor(cursor), true);
         },
         false,
         {"[cursor] no bitmap to measure; using the system cursor size (GetLastError 0)",
          "[cursor] the shape has no size at all (GetLastError 0)"}},
        {"GdiWillNotDraw",
         [] {
             // Fails every call and not just the next one, because the shape is asked for twice
             // and must be the placeholder both times.
             sim::failEvery("DrawIconEx", ERROR_GEN_FAILURE);
             sim::setPointer(sim::addCursor(colourCursor(8, 8, 0xFF000000)), true);
         },
         false, {"[cursor] GDI would not draw the shape (GetLastError 31)"}},
        {"NoSurface",
         [] {
             sim::failEvery("CreateDIBSection", ERROR_NOT_ENOUGH_MEMORY);
             sim::setPointer(sim::addCursor(iBeam()), true);
         },
         false, {"[cursor] GDI would not draw the shape (GetLastError 8)"}},
        {"NoCursorInfo", [] { sim::failEvery("GetCursorInfo", ERROR_ACCESS_DENIED); }, false,
         {"[cursor] GetCursorInfo would not answer (GetLastError 5)",
          "[cursor] nothing showing; sending a transparent shape (GetLastError 5)"}},
        {"Hidden", [] { sim::setPointer(sim::addCursor(iBeam()), false); }, false,
         {"[cursor] nothing showing; sending a transparent shape (GetLastError 0)"}},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        runInFreshProcess([&test] {
            test.arrange();
            LogCapture log;
            {
                // Lives in a scope of its own so that it is destroyed before the GDI objects are
                // counted; a living capture may keep its drawing surface.
                CursorCapture capture(machine);
                for (int round = 0; round < 2; ++round) {
                    // The reports quote GetLastError, so a value left over from earlier calls
                    // would change the expected text.
                    SetLastError(ERROR_SUCCESS);
                    Shape shape;
                    // Only this case hands a handle over directly. The others go through
                    // currentShape, which starts from the pointer the machine shows.
                    if (test.unknownHandle)
                        shape = shapeOf(capture, reinterpret_cast<HCURSOR>(uintptr_t(0x1230)));
                    else
                        EXPECT_TRUE(capture.currentShape(shape.image, shape.mask, shape.hotX,
                                                         shape.hotY));
                    expectPlaceholder(shape);
                }
            }
            EXPECT_EQ(log.lines(LogStream::error), test.errors);
            // The failure paths must release what they had created before they gave up.
            EXPECT_EQ(sim::liveGdiObjects(), 0u);
        });
    }
}

// The cache ages on a clock that stands still until a test lets half a second pass on it.
class CursorCacheTest : public testing::Test
{
protected:
    void letHalfASecondPass() { clock.advance(std::chrono::milliseconds(500)); }

    // Must stay declared before capture, which is constructed from it and reads it for as long as
    // it lives; members are built in this order and destroyed in reverse.
    ManualClock clock;
    CursorCapture capture{clock};
};

TEST_F(CursorCacheTest, ARecentShapeCostsNoCallAndAnOlderOneOnlyItsIdentity)
{
    const HCURSOR handle = sim::addCursor(colourCursor(32, 32, 0xFF808080, 3, 4));
    const Shape first = shapeOf(capture, handle);
    const unsigned calls = sim::allCursorCalls();
    // However long the machine runs meanwhile.
    passSimulatedSeconds(1);
    // One millisecond short of the limit, so the shape still counts as recent and not a single
    // cursor call is allowed.
    clock.advance(std::chrono::milliseconds(499));
    const Shape recent = shapeOf(capture, handle);
    EXPECT_EQ(sim::allCursorCalls(), calls);
    EXPECT_EQ(recent.pixels(), first.pixels());

    letHalfASecondPass();
    // Now 999 ms after the drawing, the shape has to be checked: one more GetIconInfoExW finds the
    // identity unchanged, and the kept pixels are served without a DrawIconEx.
    const unsigned lookups = sim::cursorCalls("GetIconInfoExW");
    const unsigned draws = sim::cursorCalls("DrawIconEx");
    const Shape verified = shapeOf(capture, handle);
    EXPECT_EQ(sim::cursorCalls("GetIconInfoExW"), lookups + 1);
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), draws);
    EXPECT_EQ(verified.pixels(), first.pixels());

    // Another shape behind the same handle: served as it was while recent, then drawn anew.
    sim::replaceCursor(handle, colourCursor(32, 32, 0xFF404040, 5, 6));
    // The check just made has renewed the shape, and the clock has not moved since, so the old hot
    // spot is still served although the cursor behind the handle is another.
    EXPECT_EQ(shapeOf(capture, handle).hotX, 3);
    letHalfASecondPass();
    const Shape changed = shapeOf(capture, handle);
    // Exactly 500 ms after the check is no longer recent. The replacement has the same size and
    // resource name, yet it is noticed and drawn once.
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), draws + 1);
    EXPECT_EQ(changed.hotX, 5);
    EXPECT_EQ(changed.pixels(), std::vector<uint32_t>(32 * 32, 0xFF404040));
}

TEST_F(CursorCacheTest, ANinthShapeDropsTheLeastRecentlyUsed)
{
    // The colour carries the index, so each handle has a shape of its own. The clock stands still
    // throughout, which keeps ageing out of the count of drawings.
    std::vector<HCURSOR> handles;
    for (uint32_t i = 0; i < 9; ++i)
        handles.push_back(sim::addCursor(colourCursor(16, 16, 0xFF000000 | i)));
    for (const HCURSOR handle : handles)
        shapeOf(capture, handle);
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), 9u);
    // Asking for shapes 1 to 8 again draws nothing, so eight shapes are kept and it was shape 0
    // that the ninth pushed out. Asking for shape 0 first would itself push another one out.
    for (size_t i = 1; i < handles.size(); ++i)
        shapeOf(capture, handles[i]);
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), 9u);
    EXPECT_EQ(shapeOf(capture, handles[0]).pixels(), std::vector<uint32_t>(256, 0xFF000000));
    EXPECT_EQ(sim::cursorCalls("DrawIconEx"), 10u);
}

TEST_F(CursorCacheTest, TheDrawingSurfaceIsKeptWhileTheSizeStays)
{
    shapeOf(capture, sim::addCursor(colourCursor(32, 32, 0xFF000001)));
    shapeOf(capture, sim::addCursor(iBeam()));
    shapeOf(capture, sim::addCursor(colourCursor(4, 2, 0xFF000002)));
    // One surface for 32 by 32 and one for 4 by 2. The third cursor has the size of the second, so
    // it is drawn on the surface already there.
    EXPECT_EQ(sim::cursorCalls("CreateDIBSection"), 2u);
    EXPECT_EQ(sim::liveGdiObjects(), 2u); // the memory DC and its DIB section
    shapeOf(capture, sim::addCursor(colourCursor(48, 48, 0xFF000003)));
    EXPECT_EQ(sim::cursorCalls("CreateDIBSection"), 3u);
    // Still two after another change of size: the old section is deleted when a new one takes its
    // place.
    EXPECT_EQ(sim::liveGdiObjects(), 2u);
}

TEST(CursorChangeTest, EachChangeIsSeenOnceWithASerialOfItsOwn)
{
    const HCURSOR arrow = sim::addCursor(colourCursor(32, 32, 0xFF000000));
    const HCURSOR beam = sim::addCursor(iBeam());
    CursorCapture capture(machine);
    std::vector<uint64_t> serials;
    // The third step hides the pointer without changing its handle, which must count as a change
    // too.
    for (const auto& [handle, showing] : {std::pair{arrow, true}, std::pair{beam, true},
                                          std::pair{beam, false}, std::pair{arrow, true}}) {
        sim::setPointer(handle, showing);
        EXPECT_TRUE(capture.changed());
        EXPECT_FALSE(capture.changed());
        serials.push_back(capture.serial());
    }
    EXPECT_NE(serials[0], serials[1]);
    EXPECT_NE(serials[1], serials[2]);
    // The arrow again: the same handle value, another serial.
    EXPECT_NE(serials[3], serials[0]);
    sim::failNext("GetCursorInfo", ERROR_ACCESS_DENIED);
    sim::setPointer(beam, true);
    // A query that fails reports no change and does not use the change up: the next call, which
    // gets an answer, still reports it.
    EXPECT_FALSE(capture.changed());
    EXPECT_TRUE(capture.changed());
}

} // namespace
} // namespace Vonari
