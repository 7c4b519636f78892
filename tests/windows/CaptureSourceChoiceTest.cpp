/*
 * Checks how Windows capture settles on a backend, and which display it picks, against a simulated
 * machine. For each row a fresh process sets the Windows build, modules, display and failures;
 * chooseCaptureSource then has to return the expected source or null, write the expected log lines
 * and, once the source is destroyed, leave behind only what the row allows. A further test covers
 * startCaptureSource with a source that cannot start. The PickCaptureOutputTest fixture lays out
 * displays and checks the order in which pickCaptureOutput prefers them, where it stops looking
 * and what it leaves on failure.
 */
#include "windows/CaptureSourceChoice.h"

#include "core/CaptureTarget.h"
#include "core/SharedCaptureTarget.h"
#include "support/FreshProcess.h"
#include "support/LogCapture.h"
#include "support/MachineClock.h"
#include "support/SimDisplay.h"
#include "windows/DdaSource.h"

#include <sim/Cursors.h>
#include <sim/Direct3D.h>
#include <sim/Displays.h>
#include <sim/Dxgi.h>
#include <sim/GraphicsCapture.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/WindowsVersion.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Vonari {
namespace {

using Lines = std::vector<std::string>;

// The size and place in these lines are those of the display the rows add, 64x32 at the origin, so
// the two have to change together.
const std::string kDdaStarted = "capturing 64x32 at 0,0 through Desktop Duplication";
const std::string kNothingBetter = "nothing better would start; capturing through GDI";
const std::string kGdiStarted = "capturing 64x32 at 0,0 through GDI";
const std::string kNoDisplay = "no attached display found";
// ERROR_GEN_FAILURE is 31, or 0x1f; wrapped as an HRESULT of the Win32 facility it reads
// 0x8007001f.
const std::string kDuplicationRefused = "DuplicateOutput failed: 0x8007001f";
const std::string kWgcFallback =
    "Desktop Duplication would not start; capturing through Windows.Graphics.Capture";
const std::string kWgcStarted =
    "capturing 64x32 at 0,0 through Windows.Graphics.Capture, with damage from the compositor";

// Each choice runs in a process of its own, since the build number is read once per process.
TEST(CaptureSourceChoiceTest, EachBackendTakesItsWayAndFallsBackAsDesigned)
{
    struct Row
    {
        const char* name;
        CaptureBackend backend;
        // Zero makes the version query fail as well, so the build stays unknown; Auto then still
        // tries Desktop Duplication.
        DWORD build;
        const char16_t* missingModule; // nullptr: dxgi.dll and d3d11.dll both present
        bool display;                  // Desktop Duplication starts only with a display
        bool duplicationRefused;
        // The two streams are compared apart, so a row does not fix how output and error lines
        // interleave.
        Lines output;
        Lines errors;
        const char* built; // the started source's name, nullptr for none
    };
    // Auto tries Desktop Duplication, then Windows.Graphics.Capture, then GDI, leaving out what
    // the build or a missing module rules out: with duplication refused, build 22631 ends at
    // Windows.Graphics.Capture and 18361 at GDI. A forced Dda, Wgc or Gdi gives null when it fails
    // instead of moving on, and forced Dda starts even on build 7601. Idd, with no virtual display
    // up, tries Desktop Duplication and then GDI. The macOS backends give null without trying
    // anything.
    const Row rows[] = {
        {"AutoOnWindows7", CaptureBackend::Auto, 7601, nullptr, true, false,
         {"Windows build 7601 has no Desktop Duplication; capturing through GDI", kGdiStarted},
         {}, "GDI"},
        {"AutoWithoutDirect3D", CaptureBackend::Auto, 22631, u"d3d11.dll", true, false,
         {kGdiStarted}, {"this system has no DXGI; capturing through GDI"}, "GDI"},
        {"AutoWithoutDxgi", CaptureBackend::Auto, 22631, u"dxgi.dll", true, false, {kGdiStarted},
         {"this system has no DXGI; capturing through GDI"}, "GDI"},
        {"AutoStartsDuplication", CaptureBackend::Auto, 22631, nullptr, true, false,
         {kDdaStarted}, {}, "Desktop Duplication"},
        {"AutoWithDuplicationRefused", CaptureBackend::Auto, 22631, nullptr, true, true,
         {kWgcStarted}, {kDuplicationRefused, kWgcFallback}, "Windows.Graphics.Capture"},
        {"AutoWithDuplicationRefusedBeforeWgc", CaptureBackend::Auto, 18361, nullptr, true, true,
         {kGdiStarted}, {kDuplicationRefused, kNothingBetter}, "GDI"},
        {"AutoWithNothingStarting", CaptureBackend::Auto, 22631, nullptr, false, false, {},
         {"no attached display output found", kWgcFallback, kNoDisplay, kNothingBetter,
          kNoDisplay},
         nullptr},
        {"UnknownValueIsAuto", CaptureBackend(42), 22631, nullptr, true, false, {kDdaStarted},
         {}, "Desktop Duplication"},
        {"AutoWithUnreadableBuild", CaptureBackend::Auto, 0, nullptr, true, false,
         {kDdaStarted}, {}, "Desktop Duplication"},
        {"DdaForcedFails", CaptureBackend::Dda, 22631, nullptr, false, false,
         {"capturing through Desktop Duplication, as asked"},
         {"no attached display output found"}, nullptr},
        {"DdaForcedOnWindows7", CaptureBackend::Dda, 7601, nullptr, true, false,
         {"capturing through Desktop Duplication, as asked", kDdaStarted}, {},
         "Desktop Duplication"},
        {"WgcForced", CaptureBackend::Wgc, 22631, nullptr, true, false,
         {"capturing through Windows.Graphics.Capture, as asked", kWgcStarted}, {},
         "Windows.Graphics.Capture"},
        {"WgcForcedFails", CaptureBackend::Wgc, 22631, nullptr, false, false,
         {"capturing through Windows.Graphics.Capture, as asked"}, {kNoDisplay}, nullptr},
        {"GdiForced", CaptureBackend::Gdi, 22631, nullptr, true, false,
         {"capturing through GDI, as asked", kGdiStarted}, {}, "GDI"},
        {"GdiForcedFails", CaptureBackend::Gdi, 22631, nullptr, false, false,
         {"capturing through GDI, as asked"}, {kNoDisplay}, nullptr},
        {"IddBeforeTheVirtualDisplay", CaptureBackend::Idd, 22631, nullptr, true, false,
         {"capturing from the virtual display driver, as asked", kDdaStarted},
         {"the virtual display is not up yet; capturing through Desktop Duplication until it is"},
         "Desktop Duplication"},
        {"IddWithDuplicationRefused", CaptureBackend::Idd, 22631, nullptr, true, true,
         {"capturing from the virtual display driver, as asked", kGdiStarted},
         {"the virtual display is not up yet; capturing through Desktop Duplication until it is",
          kDuplicationRefused},
         "GDI"},
        {"IddWithNothingStarting", CaptureBackend::Idd, 22631, nullptr, false, false,
         {"capturing from the virtual display driver, as asked"},
         {"the virtual display is not up yet; capturing through Desktop Duplication until it is",
          "no attached display output found", kNoDisplay},
         nullptr},
        {"Sck", CaptureBackend::Sck, 22631, nullptr, true, false, {},
         {"--capture sck is a macOS backend; this build has no such path"}, nullptr},
        {"Cgds", CaptureBackend::Cgds, 22631, nullptr, true, false, {},
         {"--capture cgds is a macOS backend; this build has no such path"}, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        runInFreshProcess([&row] {
            // The build, modules, display and failures have to be in place before
            // chooseCaptureSource runs, since they decide its answer.
            sim::setWindowsBuild(row.build);
            if (row.build == 0)
                sim::failEvery("RtlGetVersion", ERROR_GEN_FAILURE);
            if (row.missingModule != nullptr)
                sim::removeModule(row.missingModule);
            if (row.display)
                addSimDisplay(0, 0, 64, 32, true);
            if (row.duplicationRefused)
                sim::failEvery("IDXGIOutput1::DuplicateOutput", ERROR_GEN_FAILURE);
            LogCapture log;
            {
                // The inner scope destroys the source before the leak checks below. The target and
                // the clock are declared first so that they outlive the source that was chosen
                // with them.
                const SharedCaptureTarget primary;
                MachineClock clock;
                const auto source = chooseCaptureSource(
                    {.captureBackend = row.backend, .hardwareDirtyRects = true}, primary, clock);
                // EXPECT_STREQ accepts null pointers and treats null as equal only to null, so
                // rows without a source need no branch.
                EXPECT_STREQ(source != nullptr ? source->name() : nullptr, row.built);
            }
            EXPECT_EQ(log.lines(LogStream::output), row.output);
            EXPECT_EQ(log.lines(LogStream::error), row.errors);
            // The load test leaves no reference behind, and a stopped source no duplication.
            EXPECT_EQ(sim::loadCount(u"dxgi.dll"), 0u);
            // A started Windows.Graphics.Capture source has bound the runtime's bridge in
            // d3d11.dll for the life of the process.
            const bool wgcStarted = row.built != nullptr
                                    && std::string_view(row.built) == "Windows.Graphics.Capture";
            EXPECT_EQ(sim::loadCount(u"d3d11.dll"), wgcStarted ? 1u : 0u);
            // Without a display there is no output of this name to ask about.
            if (row.display) {
                EXPECT_FALSE(sim::outputDuplicated(u"\\\\.\\DISPLAY1"));
            }
            // Nor does a destroyed GDI source leave a DC or a bitmap, or any source a COM
            // object or a runtime apartment.
            EXPECT_EQ(sim::liveGdiObjects(), 0u);
            EXPECT_EQ(sim::liveComObjects(), 0u);
            EXPECT_EQ(sim::runtimeApartments(), 0);
        });
    }
}

TEST(CaptureSourceChoiceTest, AStartThatFailsDestroysTheSource)
{
    // A null source gives null back instead of being started.
    EXPECT_EQ(startCaptureSource(nullptr), nullptr);
    // With a display attached, the armed DuplicateOutput failure is what stops the start, not the
    // lack of an output.
    addSimDisplay(0, 0, 64, 32, true);
    sim::failNext("IDXGIOutput1::DuplicateOutput", ERROR_GEN_FAILURE);
    LogCapture log;
    const SharedCaptureTarget primary;
    MachineClock clock;
    // Ownership moves in with the argument and null comes back, so the test has no source left to
    // stop or destroy itself.
    EXPECT_EQ(startCaptureSource(std::make_unique<DdaSource>(true, primary, clock)), nullptr);
    EXPECT_FALSE(sim::outputDuplicated(u"\\\\.\\DISPLAY1"));
}

class PickCaptureOutputTest : public testing::Test
{
protected:
    // Displays are all 640x480 and differ in their left edge, so the left of a rectangle tells
    // which one was picked.
    static void addDisplay(const char16_t* name, LONG x, bool primary, bool attached = true)
    {
        sim::Display display;
        display.deviceName = name;
        display.x = x;
        display.width = 640;
        display.height = 480;
        display.primary = primary;
        display.attached = attached;
        sim::addDisplay(display);
    }

    void follow(const char16_t* name) { target = {.primary = false, .index = 0, .device = name}; }

    // A lookup armed to fail that the walk did not reach is still armed for the next one.
    static bool armedLookupLeft()
    {
        // Index 0 would succeed here, since the tests that ask have added displays, so FALSE can
        // only be the armed failure. The call uses that failure up.
        DISPLAY_DEVICEW device{};
        // EnumDisplayDevicesW needs cb set before the call.
        device.cb = sizeof device;
        return EnumDisplayDevicesW(nullptr, 0, &device, 0) == FALSE;
    }

    CaptureTarget target; // the primary until a test follows another
};

TEST_F(PickCaptureOutputTest, TheTargetThenThePrimaryThenTheFirstAttachedDisplay)
{
    struct Case
    {
        const char* name;
        const char16_t* target; // nullptr: the primary
        bool secondIsPrimary;
        bool secondAttached;
        LONG left;
    };
    // DISPLAY1, 2 and 3 start at 0, 640 and 1280. The third is never attached, so naming it falls
    // back to the primary at 640; with no primary flagged, or with the primary detached, the first
    // attached display at 0 is taken.
    const Case cases[] = {
        {"PrimaryWanted", nullptr, true, true, 640},
        {"NamedAndAttached", u"\\\\.\\DISPLAY1", true, true, 0},
        {"NamedButDetached", u"\\\\.\\DISPLAY3", true, true, 640},
        {"NamedButUnknown", u"\\\\.\\DISPLAY9", true, true, 640},
        {"NoPrimaryFlag", nullptr, false, true, 0},
        {"NamedPrimaryDetached", u"\\\\.\\DISPLAY2", true, false, 0},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        // Drops the displays of the previous row, which would otherwise still be listed.
        sim::reset();
        addDisplay(u"\\\\.\\DISPLAY1", 0, false);
        addDisplay(u"\\\\.\\DISPLAY2", 640, test.secondIsPrimary, test.secondAttached);
        addDisplay(u"\\\\.\\DISPLAY3", 1280, false, false);
        if (test.target != nullptr)
            follow(test.target);
        else
            target = {};
        RECT rect{};
        HMONITOR monitor = nullptr;
        ASSERT_TRUE(pickCaptureOutput(target, rect, &monitor));
        EXPECT_EQ(rect.left, test.left);
        EXPECT_EQ(rect.top, 0);
        EXPECT_EQ(rect.right, test.left + 640);
        EXPECT_EQ(rect.bottom, 480);
        // The top left corner belongs to the monitor. MONITOR_DEFAULTTONULL gives null for a point
        // on no monitor, so without the next check two nulls would compare equal.
        EXPECT_EQ(monitor, MonitorFromPoint(POINT{test.left, 0}, MONITOR_DEFAULTTONULL));
        EXPECT_NE(monitor, nullptr);
    }
}

TEST_F(PickCaptureOutputTest, TheWalkStopsAtTheBestPossibleMatch)
{
    addDisplay(u"\\\\.\\DISPLAY1", 0, true);
    addDisplay(u"\\\\.\\DISPLAY2", 640, false);
    addDisplay(u"\\\\.\\DISPLAY3", 1280, false);
    RECT rect{};
    // Not by name, the primary (first) is as good as it gets: the second lookup is left.
    sim::failNext("EnumDisplayDevicesW", ERROR_GEN_FAILURE, 2);
    ASSERT_TRUE(pickCaptureOutput(target, rect, nullptr));
    EXPECT_EQ(rect.left, 0);
    EXPECT_TRUE(armedLookupLeft());
    // By name, the named second one ends the walk before the third.
    follow(u"\\\\.\\DISPLAY2");
    sim::failNext("EnumDisplayDevicesW", ERROR_GEN_FAILURE, 3);
    // The walk uses two lookups and the armed failure sits on the third, so a walk that went on to
    // DISPLAY3 would have used it up.
    ASSERT_TRUE(pickCaptureOutput(target, rect, nullptr));
    EXPECT_EQ(rect.left, 640);
    EXPECT_TRUE(armedLookupLeft());
}

TEST_F(PickCaptureOutputTest, NoDisplayOrNoMonitorAtTheCornerIsFalse)
{
    // Recognisable values, to show that a failed pick leaves the caller's rectangle alone.
    RECT rect{1, 2, 3, 4};
    HMONITOR monitor = nullptr;
    EXPECT_FALSE(pickCaptureOutput(target, rect, &monitor));
    EXPECT_EQ(rect.left, 1);
    // A display that is listed but not attached counts as none.
    addDisplay(u"\\\\.\\DISPLAY1", 0, true, false);
    EXPECT_FALSE(pickCaptureOutput(target, rect, nullptr));
    sim::reset();
    addDisplay(u"\\\\.\\DISPLAY1", 0, true);
    sim::failNext("MonitorFromPoint", ERROR_GEN_FAILURE);
    // The display is there, yet the pick fails because the monitor handle asked for cannot be had.
    EXPECT_FALSE(pickCaptureOutput(target, rect, &monitor));
    EXPECT_EQ(monitor, nullptr);
    // Without a monitor asked for, the rectangle is all there is to find.
    EXPECT_TRUE(pickCaptureOutput(target, rect, nullptr));
    EXPECT_EQ(rect.right, 640);
}

} // namespace
} // namespace Vonari
