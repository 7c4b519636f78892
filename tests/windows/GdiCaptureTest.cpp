#include "windows/FrameIntake.h"
#include "support/MachineClock.h"
#include "windows/WinCapture.h"

#include "core/SharedCaptureTarget.h"
#include "support/LogCapture.h"
#include "support/PaintedDesktop.h"
#include "windows/CaptureSourceChoice.h"

#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/Machine.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// The GDI source under the capture plug-in: fitted frames are kept as views of the source's
// DIB, and such a view stays readable whatever the source does before its next frame.

namespace Vonari {
namespace {

constexpr char16_t kFirst[] = u"\\\\.\\DISPLAY1";
// Longer than the slowest pace an idle screen gets, so that the next grab copies.
constexpr DWORD kPastThePaceMs = 100;

std::vector<uint8_t> addDisplay(int32_t width, int32_t height, uint32_t seed)
{
    return addPaintedDisplay(kFirst, 0, width, height, seed);
}

// The first mismatch of the frame's colours with the centre width × height of a desktop of
// desktopWidth pixels a row; empty when none.
std::string centreMismatch(const Image& frame, const std::vector<uint8_t>& desktop,
                           int32_t desktopWidth, int32_t width, int32_t height)
{
    if (frame.width != width || frame.height != height)
        return "the frame is " + std::to_string(frame.width) + "x" + std::to_string(frame.height);
    const int32_t desktopHeight = int32_t(desktop.size() / 4) / desktopWidth;
    const int32_t left = (desktopWidth - width) / 2;
    const int32_t top = (desktopHeight - height) / 2;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* got = frame.data() + frame.stride() * std::size_t(y) + std::size_t(x) * 4;
            const uint8_t* want =
                desktop.data() + (std::size_t(y + top) * desktopWidth + std::size_t(x + left)) * 4;
            if (std::memcmp(got, want, 3) != 0)
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
        }
    return {};
}

const CaptureSettings kFitted{.captureBackend = CaptureBackend::Gdi,
                              .hideCursorInCapture = true,
                              .resizeWidth = 60,
                              .resizeHeight = 44};

TEST(GdiCaptureTest, FittedFramesAreTakenAsAViewOfTheDib)
{
    addDisplay(64, 48, 1);
    LogCapture log;
    const SharedCaptureTarget primary;
    MachineClock clock;
    FrameIntake intake(
        kFitted, [&] { return chooseCaptureSource(kFitted, primary, clock); }, clock);
    ASSERT_TRUE(intake.start());
    EXPECT_TRUE(intake.directValid());
    EXPECT_TRUE(intake.frameBuffer().empty());
    const uint8_t* view = intake.directImage().data();
    EXPECT_EQ(intake.directImage().width, 60);

    // The same DIB serves the next frame; unfitted frames are copied.
    Sleep(kPastThePaceMs);
    ASSERT_EQ(intake.pump(), FrameIntake::kFrameTaken);
    EXPECT_EQ(intake.directImage().data(), view);
    intake.setResize(0, 0);
    Sleep(kPastThePaceMs);
    ASSERT_EQ(intake.pump(), FrameIntake::kFrameTaken);
    EXPECT_FALSE(intake.directValid());
    EXPECT_EQ(intake.frameBuffer().size(), std::size_t(64 * 48 * 4));
}

// Each way the source lets go of its DIB, between a frame taken and copyFrame: the view the
// capture keeps still reads the last frame, and the next frame comes through afterwards.
TEST(GdiCaptureTest, AViewOfTheDibOutlivesWhatTheSourceDoesBeforeItsNextFrame)
{
    struct Case
    {
        const char* name;
        std::function<void(WinCapture&)> meanwhile;
        const char* line; // the source's own word on it
        int32_t desktopWidth, desktopHeight, width, height; // afterwards
    };
    const Case cases[] = {
        {"ABlitFails",
         [](WinCapture& capture) {
             sim::failNext("StretchBlt", ERROR_ACCESS_DENIED);
             capture.grab();
         },
         "blit off the screen failed: 5", 64, 48, 60, 44},
        {"TheDisplayChanges",
         [](WinCapture& capture) {
             sim::resetDisplays();
             addDisplay(72, 52, 2);
             EXPECT_TRUE(capture.displayChanged());
             // The new DIB's first copy fails, so no frame replaces the view.
             sim::failNext("StretchBlt", ERROR_ACCESS_DENIED);
         },
         "display changed: 72x52 at 0,0", 72, 52, 60, 44},
        {"ANewSizeIsForced",
         [](WinCapture& capture) {
             capture.setResize(56, 40);
             sim::failNext("CreateDIBSection", ERROR_NOT_ENOUGH_MEMORY);
         },
         "CreateDIBSection failed for 56x40", 64, 48, 56, 40},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        sim::reset();
        const std::vector<uint8_t> first = addDisplay(64, 48, 3);
        LogCapture log;
        const SharedCaptureTarget primary;
        MachineClock clock;
        WinCapture capture(kFitted, primary, clock);
        ASSERT_TRUE(capture.start());
        capture.grab();
        Image frame;
        ASSERT_TRUE(capture.copyFrame(frame));
        ASSERT_EQ(centreMismatch(frame, first, 64, 60, 44), "");

        Sleep(kPastThePaceMs);
        test.meanwhile(capture);
        ASSERT_TRUE(capture.copyFrame(frame));
        EXPECT_TRUE(log.hasLine(test.line)) << log.output() << log.errors();
        EXPECT_EQ(centreMismatch(frame, first, 64, 60, 44), "") << "the last frame";

        const std::vector<uint8_t> now =
            paintDesktop(kFirst, test.desktopWidth, test.desktopHeight, 4);
        Sleep(kPastThePaceMs);
        capture.grab();
        ASSERT_TRUE(capture.copyFrame(frame));
        EXPECT_EQ(centreMismatch(frame, now, test.desktopWidth, test.width, test.height), "")
            << "the next frame";
    }
}

} // namespace
} // namespace Vonari
