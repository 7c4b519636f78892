/*
 * Runs retryArrangement() against a simulated Windows display setup and checks its outcome, its
 * log lines and the time it takes. Each case describes the displays, an optional call that always
 * fails and the goal. The retry works through three stages, the arrangement, then the mode, then
 * the scale, with at most 3, 4 and 3 attempts, and pauses after each attempt. Since the pauses are
 * real time, the elapsed time shows how many passes were made.
 */
#include "windows/ArrangementRetry.h"

#include "support/LogCapture.h"
#include "windows/DisplayMachines.h"

#include <sim/Machine.h>
#include <sysinfoapi.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

// Must match the pause that the retry makes between passes, because the time limits in the test
// are multiples of it.
constexpr ULONGLONG kPassPauseMs = 200;

// Ties the members into a tuple so that two outcomes can be compared as a whole. The tuple holds
// references, so the outcome must outlive it.
auto fields(const ArrangementOutcome& outcome)
{
    return std::tie(outcome.arrangementOk, outcome.modeOk, outcome.scaleOk, outcome.sizeKnown,
                    outcome.width, outcome.height, outcome.scale);
}

// Works on its own copy of the display. Without these records the scale reads as 0%, as the log
// lines of the cases show.
sim::Display withoutScaleRecords(sim::Display display)
{
    display.scaleRecords = false;
    return display;
}

// Has to stay above kCases, which copies it while being initialised: objects in one source file
// are initialised in the order of their definitions.
const std::string kUnavailable =
    "per-monitor scaling is unavailable on this Windows; the display will be sharp but the text "
    "small";

// One simulated setup with all that is expected of it. pauses counts the attempts made, as each is
// followed by one pause; a setup that is right at once has none.
struct Case
{
    const char* name;
    std::vector<sim::Display> displays;
    const char* failing; // a call that fails every time; null: none
    ArrangementGoal goal;
    ArrangementOutcome outcome;
    unsigned pauses;
    std::vector<std::string> lines; // display log lines as their text, other lines whole
};

// The pauses add up from the attempts: a rebuild and a mode change make 2, four failed modes make
// 4, and with nothing taking it is 3 + 4 + 3 = 10. A stage that runs out of attempts does not stop
// the next one. The 31 in the lines is ERROR_GEN_FAILURE, which the test injects. With an
// unreadable scale the outcome carries the 150 of the goal while scaleOk is false.
const Case kCases[] = {
    {"right at the first pass",
     {panel(), virtualDisplay(true, 1920, 2560, 1600)},
     nullptr,
     {DisplayArrangement::Separate, 2560, 1600, 100},
     {true, true, true, true, 2560, 1600, 100},
     0,
     {}},
    {"a rebuild, then the mode",
     {panel(), virtualDisplay(true, 1920, 2560, 1600)},
     nullptr,
     {DisplayArrangement::Mirrored, 1280, 720, 100},
     {true, true, true, true, 1280, 720, 100},
     2,
     {"the virtual display is a separate display; it should be mirrored - rebuilding (attempt 1 "
      "of 3)",
      "setting the mode to 1280x720, attempt 1 of 4 (it is 1920x1080 now)"}},
    {"a scale step",
     {panel(), virtualDisplay()},
     nullptr,
     {DisplayArrangement::Separate, 2560, 1600, 125},
     {true, true, true, true, 2560, 1600, 125},
     2,
     {"the virtual display is not on the desktop; it should be a separate display - rebuilding "
      "(attempt 1 of 3)",
      "scaling 100% -> 125% (attempt 1 of 3)"}},
    {"a mode that never takes",
     {panel(), virtualDisplay(true, 1920)},
     "SetDisplayConfig",
     {DisplayArrangement::Separate, 2560, 1600, 100},
     {true, false, true, true, 1920, 1080, 100},
     4,
     {"setting the mode to 2560x1600, attempt 1 of 4 (it is 1920x1080 now)",
      "setting the mode to 2560x1600, attempt 2 of 4 (it is 1920x1080 now)",
      "setting the mode to 2560x1600, attempt 3 of 4 (it is 1920x1080 now)",
      "setting the mode to 2560x1600, attempt 4 of 4 (it is 1920x1080 now)",
      "cannot set 2560x1600 on the virtual display's desktop: 31"}},
    {"an unreadable scale",
     {panel(), withoutScaleRecords(virtualDisplay(true, 1920, 2560, 1600))},
     nullptr,
     {DisplayArrangement::Separate, 2560, 1600, 150},
     {true, true, false, true, 2560, 1600, 150},
     3,
     {"scaling 0% -> 150% (attempt 1 of 3)", kUnavailable,
      "scaling 0% -> 150% (attempt 2 of 3)", kUnavailable,
      "scaling 0% -> 150% (attempt 3 of 3)", kUnavailable}},
    // Every attempt made and none taking: ten passes, and the loop ends within its eleven.
    {"nothing takes",
     {panel(), withoutScaleRecords(virtualDisplay())},
     "SetDisplayConfig",
     {DisplayArrangement::Separate, 2560, 1600, 150},
     {false, false, false, false, 0, 0, 150},
     10,
     {"the virtual display is not on the desktop; it should be a separate display - rebuilding "
      "(attempt 1 of 3)",
      "SetDisplayConfig failed: 31",
      "the virtual display is not on the desktop; it should be a separate display - rebuilding "
      "(attempt 2 of 3)",
      "SetDisplayConfig failed: 31",
      "the virtual display is not on the desktop; it should be a separate display - rebuilding "
      "(attempt 3 of 3)",
      "SetDisplayConfig failed: 31",
      "setting the mode to 2560x1600, attempt 1 of 4 (it is 0x0 now)",
      "setting the mode to 2560x1600, attempt 2 of 4 (it is 0x0 now)",
      "setting the mode to 2560x1600, attempt 3 of 4 (it is 0x0 now)",
      "setting the mode to 2560x1600, attempt 4 of 4 (it is 0x0 now)",
      "scaling 0% -> 150% (attempt 1 of 3)", kUnavailable,
      "scaling 0% -> 150% (attempt 2 of 3)", kUnavailable,
      "scaling 0% -> 150% (attempt 3 of 3)", kUnavailable}},
};

TEST(ArrangementRetry, EachCaseConvergesOrGivesUpAsBounded)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // The simulated machine is shared by the cases, so displays and injected failures of the
        // one before must go first.
        sim::reset();
        for (const sim::Display& display : c.displays)
            sim::addDisplay(display);
        if (c.failing != nullptr)
            sim::failEvery(c.failing, ERROR_GEN_FAILURE);
        // Made anew for each case and after the setup, so the lines compared below belong to this
        // retry alone.
        LogCapture console;
        const ULONGLONG start = GetTickCount64();
        const ArrangementOutcome outcome = retryArrangement(virtualPath(), c.goal);
        const ULONGLONG elapsed = GetTickCount64() - start;
        EXPECT_EQ(fields(outcome), fields(c.outcome));
        EXPECT_EQ(errorLineTexts(console), c.lines);
        // The pauses alone, with room for less than one more. The clock runs at its own speed:
        // a faster one would multiply a loaded machine's scheduling delays into that room.
        EXPECT_GE(elapsed, c.pauses * kPassPauseMs);
        EXPECT_LT(elapsed, (c.pauses + 1) * kPassPauseMs);
    }
}

} // namespace
} // namespace Vonari
