/*
 * Brings one display to a wanted arrangement, mode and scale by repeated passes. Each pass reads
 * the display afresh, makes at most one change and pauses, so the next pass judges the result and
 * not the request. The order matters: size is looked at once the arrangement is right or its
 * attempts are spent, and scale likewise after size.
 */
#include "windows/ArrangementRetry.h"

#include "windows/DisplayLog.h"
#include "windows/DisplayScale.h"

#include <windows.h>

#include <string>

namespace Vonari {

namespace {

constexpr int kArrangementAttempts = 3;
constexpr int kModeAttempts = 4;
constexpr int kScaleAttempts = 3;
// All attempts together are 3 + 4 + 3 = 10 changes; the eleventh pass is there to read back the
// last one.
constexpr int kPasses = 11;
// Lets Windows settle a change before the next pass reads it back.
constexpr DWORD kPassPauseMs = 200;

std::string attempt(int made, int allowed)
{
    return std::to_string(made) + " of " + std::to_string(allowed);
}

std::string sizeText(int width, int height)
{
    return std::to_string(width) + "x" + std::to_string(height);
}

struct Attempts
{
    // Counted over the whole retry and not per pass, so a setting that keeps reverting still runs
    // out of attempts.
    int arrangement = 0;
    int mode = 0;
    int scale = 0;
};

// One pass: reads the display into the outcome and makes the first change it still needs;
// false when no change is left to make.
bool changeOnce(const DisplayPath& display, const ArrangementGoal& goal, Attempts& attempts,
                ArrangementOutcome& outcome)
{
    const DisplayArrangement now = displayArrangement(display);
    outcome.arrangementOk = now == goal.arrangement;
    if (!outcome.arrangementOk && attempts.arrangement < kArrangementAttempts) {
        ++attempts.arrangement;
        writeDisplayLog("topology", std::string("the virtual display is ") + arrangementWord(now) +
                                        "; it should be " + arrangementWord(goal.arrangement) +
                                        " - rebuilding (attempt " +
                                        attempt(attempts.arrangement, kArrangementAttempts) + ")");
        if (goal.arrangement == DisplayArrangement::Mirrored)
            makeMirrored(display);
        else
            makeExtended(display);
        // The size and scale in the outcome are still those of an earlier pass here; a later pass
        // reads them.
        return true;
    }
    int width = 0;
    int height = 0;
    outcome.sizeKnown = readDesktopMode(display, width, height);
    outcome.width = width;
    outcome.height = height;
    outcome.modeOk = outcome.sizeKnown && width == goal.width && height == goal.height;
    if (!outcome.modeOk && attempts.mode < kModeAttempts) {
        ++attempts.mode;
        writeDisplayLog("topology", "setting the mode to " + sizeText(goal.width, goal.height) +
                                        ", attempt " + attempt(attempts.mode, kModeAttempts) +
                                        " (it is " + sizeText(width, height) + " now)");
        // The last argument is true on the fourth and final attempt alone.
        setDesktopMode(display, goal.width, goal.height, attempts.mode == kModeAttempts);
        return true;
    }
    outcome.scale = getDisplayScale(display);
    outcome.scaleOk = outcome.scale == goal.scale;
    if (outcome.scaleOk || attempts.scale >= kScaleAttempts)
        return false;
    ++attempts.scale;
    writeDisplayLog("topology", "scaling " + std::to_string(outcome.scale) + "% -> " +
                                    std::to_string(goal.scale) + "% (attempt " +
                                    attempt(attempts.scale, kScaleAttempts) + ")");
    setDisplayScale(display, goal.scale);
    return true;
}

} // namespace

ArrangementOutcome retryArrangement(const DisplayPath& display, const ArrangementGoal& goal)
{
    ArrangementOutcome outcome;
    Attempts attempts;
    // The pass that finds nothing left to change ends the loop without a pause. It has read all
    // three settings, so the outcome describes the display after the last change.
    for (int pass = 0; pass < kPasses && changeOnce(display, goal, attempts, outcome); ++pass)
        Sleep(kPassPauseMs);
    // scaleOk was settled before this, so an unread scale still counts as missed for any goal but
    // 0.
    if (outcome.scale == 0)
        outcome.scale = goal.scale;
    return outcome;
}

} // namespace Vonari
