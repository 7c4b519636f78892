#include "windows/GdiSource.h"

#include "core/SharedCaptureTarget.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/ManualClock.h"
#include "support/PaintedDesktop.h"
#include "support/SimulatedTime.h"
#include "windows/PerformanceClock.h"

#include <dxgiformat.h>
#include <sim/Cursors.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <sim/Screen.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace Vonari {
namespace {

constexpr char16_t kFirstDisplay[] = u"\\\\.\\DISPLAY1";
constexpr char16_t kSecondDisplay[] = u"\\\\.\\DISPLAY2";

// A frame as the callback saw it, its pixels copied.
struct Taken
{
    std::vector<uint8_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    int64_t pitch = 0;
    int32_t format = 0;
    int32_t rotation = 0;
    bool newImage = false;
    bool cpuStable = false;
    bool damageValid = true;
    int64_t atNs = 0;

    uint32_t at(int32_t x, int32_t y) const { return packedPixel(pixels, width, x, y); }
};

class GdiSourceTest : public testing::Test
{
protected:
    FrameCallback recorder()
    {
        return [this](const Grab& grab) {
            Taken& frame = frames.emplace_back();
            frame.atNs = performanceClockNs();
            frame.width = grab.width;
            frame.height = grab.height;
            frame.pitch = grab.pitch;
            frame.format = grab.format;
            frame.rotation = grab.rotation;
            frame.newImage = grab.newImage;
            frame.cpuStable = grab.cpuStable;
            frame.damageValid = grab.damageValid || grab.wholeFrame || grab.unchanged ||
                grab.dirtyCount != 0 || grab.texture != nullptr;
            frame.pixels.assign(grab.pixels,
                                grab.pixels + std::size_t(grab.pitch) * std::size_t(grab.height));
            return true;
        };
    }

    // Grabs until the pacing lets a copy through; the frame it took.
    const Taken& takeFrame(GdiSource& source)
    {
        const FrameCallback callback = recorder();
        const std::size_t before = frames.size();
        for (int tries = 0; tries < 20000; ++tries) {
            if (source.grab(callback) == ICaptureSource::kFrameTaken)
                break;
            Sleep(1);
        }
        EXPECT_EQ(frames.size(), before + 1);
        return frames.back();
    }

    SharedCaptureTarget target; // the primary until a test follows another
    MachineClock clock;
    LogCapture log;
    std::vector<Taken> frames;
};

TEST_F(GdiSourceTest, StartsOnTheCapturedDisplayAndCopiesItAsItIs)
{
    const std::vector<uint8_t> desktop = addPaintedDisplay(kFirstDisplay, 0, 64, 48, 1);
    GdiSource source(target, clock);
    ASSERT_TRUE(source.start());
    EXPECT_EQ(log.lines(LogStream::output),
              std::vector<std::string>{"capturing 64x48 at 0,0 through GDI"});
    EXPECT_STREQ(source.name(), "GDI");
    EXPECT_EQ(source.device(), nullptr);
    EXPECT_EQ(source.context(), nullptr);
    int32_t width = 0;
    int32_t height = 0;
    source.size(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);

    const Taken& frame = takeFrame(source);
    EXPECT_EQ(frame.width, 64);
    EXPECT_EQ(frame.height, 48);
    EXPECT_EQ(frame.pitch, 64 * 4);
    EXPECT_EQ(frame.format, DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(frame.rotation, 1);
    EXPECT_TRUE(frame.newImage);
    EXPECT_FALSE(frame.cpuStable);
    EXPECT_FALSE(frame.damageValid);
    EXPECT_EQ(frame.pixels, desktop);
    EXPECT_EQ(sim::cursorCalls("BitBlt"), 1u);
    EXPECT_EQ(sim::cursorCalls("GdiFlush"), 1u);
}

TEST_F(GdiSourceTest, ATargetSizeIsCopiedOrCroppedStraightIntoTheFrame)
{
    struct Case
    {
        const char* name;
        int32_t displayWidth, displayHeight, targetWidth, targetHeight;
        int32_t frameWidth, frameHeight;
        bool fitted;
        int32_t offsetX, offsetY; // of the frame's first pixel in the display
    };
    const Case cases[] = {
        {"EqualSizes", 1584, 1184, 1584, 1184, 1584, 1184, true, 0, 0},
        {"CentreCropped", 1600, 1200, 1584, 1184, 1584, 1184, true, 8, 8},
        {"ExactlyDoubleAtItsOwnSize", 792, 592, 1584, 1184, 792, 592, false, 0, 0},
        {"SmallerAtItsOwnSize", 1000, 800, 1584, 1184, 1000, 800, false, 0, 0},
        {"NoTarget", 100, 60, 0, 0, 100, 60, false, 0, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sim::reset();
        frames.clear();
        const std::vector<uint8_t> desktop =
            addPaintedDisplay(kFirstDisplay, 0, test.displayWidth, test.displayHeight, 2);
        GdiSource source(target, clock);
        source.setTargetSize(test.targetWidth, test.targetHeight);
        const Taken& frame = takeFrame(source);
        ASSERT_EQ(frame.width, test.frameWidth);
        ASSERT_EQ(frame.height, test.frameHeight);
        EXPECT_EQ(frame.cpuStable, test.fitted);
        bool same = true;
        for (int32_t y = 0; y < frame.height && same; ++y)
            for (int32_t x = 0; x < frame.width && same; ++x)
                same = frame.at(x, y) ==
                    packedPixel(desktop, test.displayWidth, x + test.offsetX, y + test.offsetY);
        EXPECT_TRUE(same);
        EXPECT_EQ(sim::cursorCalls("StretchBlt"), test.fitted ? 1u : 0u);
    }
}

TEST_F(GdiSourceTest, AShrunkDisplayLiesBetweenBlackBands)
{
    // Left half one colour, right half another: the border between them shows where the
    // display lands, whatever the filter.
    constexpr uint32_t kLeft = 0xFF2060A0;
    constexpr uint32_t kRight = 0xFFC08040;
    sim::Display display;
    display.width = 3000;
    display.height = 2000;
    display.primary = true;
    sim::addDisplay(display);
    std::vector<uint8_t> desktop(3000 * 2000 * 4);
    for (std::size_t i = 0; i < 3000 * 2000; ++i) {
        const uint32_t colour = i % 3000 < 1500 ? kLeft : kRight;
        std::memcpy(desktop.data() + i * 4, &colour, 4);
    }
    sim::presentDesktop(kFirstDisplay, {desktop, {}, {}});

    GdiSource source(target, clock);
    source.setTargetSize(1584, 1184);
    const Taken& frame = takeFrame(source);
    ASSERT_EQ(frame.width, 1584);
    ASSERT_EQ(frame.height, 1184);
    EXPECT_TRUE(frame.cpuStable);
    EXPECT_EQ(sim::cursorCalls("SetBrushOrgEx"), 1u);
    for (int32_t x : {0, 791, 792, 1583}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(frame.at(x, 63), 0u);
        EXPECT_EQ(frame.at(x, 64), x < 792 ? kLeft : kRight);
        EXPECT_EQ(frame.at(x, 1119), x < 792 ? kLeft : kRight);
        EXPECT_EQ(frame.at(x, 1120), 0u);
    }
}

TEST_F(GdiSourceTest, ADisplayRightOfAnotherIsCopiedFromItsOwnPlace)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 3);
    const std::vector<uint8_t> second = addPaintedDisplay(kSecondDisplay, 64, 40, 30, 4);
    target.set({.primary = false, .index = 1, .device = kSecondDisplay});
    GdiSource source(target, clock);
    ASSERT_TRUE(source.start());
    EXPECT_TRUE(log.hasLine("capturing 40x30 at 64,0 through GDI"));
    EXPECT_EQ(source.rect().left, 64);
    EXPECT_EQ(source.rect().right, 104);
    EXPECT_EQ(takeFrame(source).pixels, second);
    // Fitted, it is read from its own place as well.
    source.setTargetSize(36, 26);
    const Taken& cropped = takeFrame(source);
    ASSERT_EQ(cropped.width, 36);
    EXPECT_EQ(cropped.at(0, 0), packedPixel(second, 40, 2, 2));
    EXPECT_EQ(cropped.at(35, 25), packedPixel(second, 40, 37, 27));
}

TEST_F(GdiSourceTest, CopiesArePacedByTheirCostAndByAnIdleScreen)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 5);
    GdiSource source(target, clock);
    const auto gapMs = [&](std::size_t later) {
        return double(frames[later].atNs - frames[later - 1].atNs) / 1e6;
    };

    // Busy: at least 2 ms apart, however cheap the copy.
    for (int i = 0; i < 4; ++i) {
        takeFrame(source);
        source.noteDamage(true);
    }
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_GE(gapMs(i), 2.0) << "busy copy " << i;

    // Eleven grabs without a change back off to 50 ms.
    for (int i = 0; i < 11; ++i) {
        takeFrame(source);
        source.noteDamage(false);
    }
    takeFrame(source);
    takeFrame(source);
    EXPECT_GE(gapMs(frames.size() - 1), 50.0);

    // One change brings the pace back to the copy's cost, far below the idle 50 ms. The
    // quickest of a few copies tells, however busy the machine.
    source.noteDamage(true);
    takeFrame(source);
    double quickestMs = 50.0;
    for (int i = 0; i < 5; ++i) {
        takeFrame(source);
        quickestMs = std::min(quickestMs, gapMs(frames.size() - 1));
    }
    EXPECT_LT(quickestMs, 25.0);

    // A costly copy raises the average by a quarter of its cost; cheap ones lower it by a
    // quarter at a time.
    sim::setScreenBlitTime(40);
    takeFrame(source);
    sim::setScreenBlitTime(0);
    takeFrame(source);
    takeFrame(source);
    takeFrame(source);
    const std::size_t last = frames.size() - 1;
    EXPECT_GE(gapMs(last - 2), 10.0);
    EXPECT_LT(gapMs(last - 2), 40.0);
    EXPECT_GE(gapMs(last - 1), 7.5);
    EXPECT_GE(gapMs(last), 5.6);
}

// The pace is the handed clock's: a copy that takes the machine 40 ms costs nothing on a clock
// that stands still, and the next falls due when that clock has moved the busy minimum on.
TEST_F(GdiSourceTest, CopiesArePacedOnTheHandedClock)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 5);
    ManualClock paced;
    GdiSource source(target, paced);
    sim::setScreenBlitTime(40);
    const FrameCallback callback = recorder();
    ASSERT_EQ(source.grab(callback), ICaptureSource::kFrameTaken);
    source.noteDamage(true);
    EXPECT_EQ(source.grab(callback), ICaptureSource::kNoFrame);
    paced.advance(std::chrono::milliseconds(2));
    EXPECT_EQ(source.grab(callback), ICaptureSource::kFrameTaken);
    EXPECT_EQ(frames.size(), 2u);
    sim::setScreenBlitTime(0);
}

// Restarts are paced on the handed clock too: while it stands still a copy that keeps failing
// starts nothing anew however long the machine runs, and once it has moved on a second one does.
TEST_F(GdiSourceTest, RestartsArePacedOnTheHandedClock)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 7);
    ManualClock paced;
    GdiSource source(target, paced);
    ASSERT_TRUE(source.start());
    sim::failEvery("BitBlt", ERROR_ACCESS_DENIED);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_EQ(sim::cursorCalls("GetDC"), 2u);

    // Far enough on for the copies' own pace, not for a restart.
    paced.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    passSimulatedSeconds(2);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_EQ(sim::cursorCalls("GetDC"), 2u);
    EXPECT_EQ(sim::liveGdiObjects(), 0u);

    paced.advance(std::chrono::seconds(1));
    sim::failNoMore("BitBlt");
    source.grab(recorder());
    EXPECT_EQ(sim::cursorCalls("GetDC"), 3u);
}

TEST_F(GdiSourceTest, AFailedCopyReacquiresTheContexts)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 6);
    GdiSource source(target, clock);
    ASSERT_TRUE(source.start());
    sim::failNext("BitBlt", ERROR_ACCESS_DENIED);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(log.lines(LogStream::error),
              std::vector<std::string>{"blit off the screen failed: 5"});
    EXPECT_EQ(sim::cursorCalls("ReleaseDC"), 1u);
    EXPECT_EQ(sim::cursorCalls("GetDC"), 2u);
    EXPECT_EQ(sim::liveGdiObjects(), 3u);
    EXPECT_EQ(takeFrame(source).width, 64);

    // Within the second after that restart, a failed copy leaves the source stopped; a grab a
    // second later starts it again, and where the new contexts cannot be had, the next grab a
    // second after that.
    sim::failNext("BitBlt", ERROR_ACCESS_DENIED);
    const std::size_t taken = frames.size();
    for (int tries = 0; tries < 20000 && sim::cursorCalls("ReleaseDC") < 2; ++tries) {
        EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
        Sleep(1);
    }
    EXPECT_EQ(sim::liveGdiObjects(), 0u);
    sim::failNext("GetDC", ERROR_ACCESS_DENIED);
    passSimulatedSeconds(1);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_TRUE(log.hasLine("could not get the screen DC"));
    EXPECT_EQ(sim::liveGdiObjects(), 0u);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_EQ(frames.size(), taken);
    passSimulatedSeconds(1);
    EXPECT_EQ(takeFrame(source).width, 64);
}

// While the secure desktop shows, every copy fails: the source is made anew at most once a
// second, and a failure is reported when its cause is news.
TEST_F(GdiSourceTest, ACopyThatKeepsFailingIsRetriedOnceASecondAndReportedOncePerCause)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 13);
    GdiSource source(target, clock);
    ASSERT_TRUE(source.start());
    takeFrame(source);
    LogCapture failing;
    // Turns a millisecond apart, so that the copies' own pace lets them try.
    const auto grabTurns = [&] {
        for (int turn = 0; turn < 20; ++turn) {
            EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
            Sleep(1);
        }
    };
    const std::string denied = "blit off the screen failed: 5";
    const std::string invalid = "blit off the screen failed: 6";

    // The first failure is told, with the restart it makes at once; the rest of the second is
    // quiet and tries nothing.
    sim::failEvery("BitBlt", ERROR_ACCESS_DENIED);
    grabTurns();
    EXPECT_EQ(failing.lines(LogStream::error), std::vector<std::string>{denied});
    EXPECT_EQ(failing.lines(LogStream::output),
              std::vector<std::string>{"capturing 64x48 at 0,0 through GDI"});
    EXPECT_EQ(sim::cursorCalls("GetDC"), 2u);

    // A second later the source is made anew and tries once more, without a word.
    passSimulatedSeconds(1);
    grabTurns();
    EXPECT_EQ(sim::cursorCalls("GetDC"), 3u);
    EXPECT_EQ(failing.lines(LogStream::error).size(), 1u);
    EXPECT_EQ(failing.lines(LogStream::output).size(), 1u);

    // Another cause is news.
    sim::failEvery("BitBlt", ERROR_INVALID_HANDLE);
    passSimulatedSeconds(1);
    grabTurns();
    EXPECT_EQ(failing.lines(LogStream::error), (std::vector<std::string>{denied, invalid}));

    // The secure desktop goes: frames come again, and the old cause is news again.
    sim::failNoMore("BitBlt");
    passSimulatedSeconds(1);
    EXPECT_EQ(takeFrame(source).width, 64);
    sim::failNext("BitBlt", ERROR_ACCESS_DENIED);
    passSimulatedSeconds(1);
    EXPECT_EQ(source.grab(recorder()), ICaptureSource::kNoFrame);
    EXPECT_EQ(failing.lines(LogStream::error),
              (std::vector<std::string>{denied, invalid, denied}));
}

TEST_F(GdiSourceTest, AStartThatFailsSaysWhyAndHoldsNothing)
{
    struct Case
    {
        const char* name;
        const char* failing; // nullptr: no display at all
        const char* line;
    };
    const Case cases[] = {
        {"NoDisplay", nullptr, "no attached display found"},
        {"NoScreenDc", "GetDC", "could not get the screen DC"},
        {"NoMemoryDc", "CreateCompatibleDC", "CreateCompatibleDC failed"},
        {"NoDib", "CreateDIBSection", "CreateDIBSection failed for 64x48"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sim::reset();
        if (test.failing != nullptr) {
            addPaintedDisplay(kFirstDisplay, 0, 64, 48, 7);
            sim::failNext(test.failing, ERROR_NOT_ENOUGH_MEMORY);
        }
        LogCapture failures;
        GdiSource source(target, clock);
        EXPECT_FALSE(source.start());
        EXPECT_EQ(failures.lines(LogStream::error), std::vector<std::string>{test.line});
        EXPECT_TRUE(failures.lines(LogStream::output).empty());
        EXPECT_EQ(sim::liveGdiObjects(), 0u);
        int32_t width = -1;
        int32_t height = -1;
        source.size(width, height);
        EXPECT_EQ(width, 0);
    }
}

TEST_F(GdiSourceTest, AGrabBeforeStartStartsTheSource)
{
    const std::vector<uint8_t> desktop = addPaintedDisplay(kFirstDisplay, 0, 64, 48, 8);
    GdiSource source(target, clock);
    EXPECT_EQ(takeFrame(source).pixels, desktop);
    EXPECT_TRUE(log.hasLine("capturing 64x48 at 0,0 through GDI"));
}

TEST_F(GdiSourceTest, AMovedDisplayDropsTheDibAndIsCopiedFromItsNewPlace)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 9);
    GdiSource source(target, clock);
    ASSERT_TRUE(source.start());
    takeFrame(source);
    EXPECT_FALSE(source.displayChanged());

    sim::resetDisplays();
    addPaintedDisplay(kFirstDisplay, -32, 16, 16, 10);
    const std::vector<uint8_t> moved = addPaintedDisplay(kSecondDisplay, 0, 40, 30, 11);
    EXPECT_TRUE(source.displayChanged());
    EXPECT_TRUE(log.hasLine("display changed: 40x30 at 0,0"));
    EXPECT_EQ(sim::liveGdiObjects(), 2u); // the contexts, without the DIB
    EXPECT_FALSE(source.displayChanged());
    int32_t width = 0;
    int32_t height = 0;
    source.size(width, height);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, 30);
    EXPECT_EQ(takeFrame(source).pixels, moved);
}

TEST_F(GdiSourceTest, EveryObjectIsReleasedByStopAndDestruction)
{
    addPaintedDisplay(kFirstDisplay, 0, 64, 48, 12);
    {
        GdiSource source(target, clock);
        takeFrame(source);
        EXPECT_EQ(sim::liveGdiObjects(), 3u);
        source.stop();
        EXPECT_EQ(sim::liveGdiObjects(), 0u);
        int32_t width = -1;
        int32_t height = -1;
        source.size(width, height);
        EXPECT_EQ(width, 0);
        EXPECT_EQ(height, 0);
    }
    {
        // A fitted frame may be viewed: its DIB outlives stop, not the source.
        GdiSource source(target, clock);
        source.setTargetSize(60, 44);
        EXPECT_TRUE(takeFrame(source).cpuStable);
        source.stop();
        EXPECT_EQ(sim::liveGdiObjects(), 1u);
    }
    EXPECT_EQ(sim::liveGdiObjects(), 0u);
}

} // namespace
} // namespace Vonari
