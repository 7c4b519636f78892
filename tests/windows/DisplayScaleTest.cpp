/*
 * Checks reading and setting a display's scale against simulated displays: which percentages are
 * taken, which are clamped with a log line and which are refused. Tests add displays to the
 * simulated machine, name one by its DisplayPath, set a scale and look at the result through the
 * getter, the monitor's DPI or the error log. The table test resets the machine for each row, so
 * no row starts from the scale the last one set.
 */
#include "windows/DisplayScale.h"

#include "support/LogCapture.h"
#include "windows/DisplayMachines.h"

#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Vonari {
namespace {

// These ids must repeat the ones panel() and external() give their displays, or the paths name no
// display.
const DisplayPath kScalePanel{kGpuLuid, kPanelTarget, 0, {}};
const DisplayPath kExternal{kGpuLuid, kExternalTarget, 1, {}};

// The panel's 1920 x 1080 desktop allows 100 % to 175 % and recommends 100 %; the external
// display's 3840 x 2160 one allows 100 % to 350 % and recommends 200 %.
void addPanelAndExternal()
{
    sim::addDisplay(panel());
    sim::addDisplay(external(1920, 3840, 2160));
}

struct Request
{
    const char* name;
    const DisplayPath* display;
    int percent;
    bool result;
    int scale; // as it reads afterwards
    std::vector<std::string> lines;
};

std::string clampLine(int asked, int largest)
{
    return "Windows will not scale this display to " + std::to_string(asked) +
           "%; it allows 100% to " + std::to_string(largest) +
           "% on a desktop this size. Using the nearest it allows.";
}

// 200 and 500 lie past the display's range, so they are clamped, logged and still answer true; 275
// and 325 are refused without a line and leave the 100 in place.
const Request kRequests[] = {
    {"a step the panel allows", &kScalePanel, 150, true, 150, {}},
    {"the panel's largest", &kScalePanel, 175, true, 175, {}},
    {"beyond the panel's range", &kScalePanel, 200, true, 175, {clampLine(200, 175)}},
    {"no step of Windows'", &kScalePanel, 275, false, 100, {}},
    {"below the external display's recommended step", &kExternal, 100, true, 100, {}},
    {"within the external display's range", &kExternal, 300, true, 300, {}},
    {"beyond the external display's range", &kExternal, 500, true, 350, {clampLine(500, 350)}},
    {"between steps", &kExternal, 325, false, 100, {}},
};

TEST(DisplayScale, ScalesStepThroughWhatEachDesktopAllows)
{
    for (const Request& request : kRequests) {
        SCOPED_TRACE(request.name);
        sim::reset();
        addPanelAndExternal();
        EXPECT_EQ(getDisplayScale(*request.display), 100);
        // Capturing starts after the first read, so only lines from the set and the read after it
        // are compared.
        LogCapture console;
        EXPECT_EQ(setDisplayScale(*request.display, request.percent), request.result);
        EXPECT_EQ(getDisplayScale(*request.display), request.scale);
        EXPECT_EQ(errorLineTexts(console), request.lines);
    }
}

TEST(DisplayScale, TheScaleFollowsTheMonitorsDpi)
{
    addPanelAndExternal();
    ASSERT_TRUE(setDisplayScale(kExternal, 225));
    // 96 DPI stands for 100 %, so 225 % gives 96 x 2.25 = 216, while the panel keeps its 96.
    EXPECT_EQ(sim::displays()[1].dpi, 216u);
    EXPECT_EQ(sim::displays()[0].dpi, 96u);
}

TEST(DisplayScale, WithoutScaleRecordsScalingIsUnavailable)
{
    sim::Display old = panel();
    old.scaleRecords = false;
    sim::addDisplay(old);
    LogCapture console;
    EXPECT_EQ(getDisplayScale(kScalePanel), 0);
    EXPECT_FALSE(setDisplayScale(kScalePanel, 150));
    // The read and the set both fail, yet one line is expected for the two.
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{"per-monitor scaling is unavailable on this Windows; the "
                                       "display will be sharp but the text small"});
}

TEST(DisplayScale, ADisplayOffTheDesktopHasNoScale)
{
    sim::addDisplay(panel());
    sim::addDisplay(virtualDisplay());
    EXPECT_EQ(getDisplayScale(virtualPath()), 0);
    LogCapture console;
    EXPECT_FALSE(setDisplayScale(virtualPath(), 100));
    EXPECT_EQ(console.lines(LogStream::error).size(), 1u);
}

TEST(DisplayScale, AScaleWindowsRefusesIsReported)
{
    addPanelAndExternal();
    sim::failNext("DisplayConfigSetDeviceInfo", ERROR_GEN_FAILURE);
    LogCapture console;
    EXPECT_FALSE(setDisplayScale(kScalePanel, 125));
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{"cannot set display scaling to 125%"});
    EXPECT_EQ(getDisplayScale(kScalePanel), 100);
}

} // namespace
} // namespace Vonari
