/*
 * Runs LidCloseHold against a simulated machine and checks the lid actions it writes to the power
 * plan, the journal it keeps on disk and the lines it logs. A hold saves the plan's own actions in
 * the journal, sets both to 0, and a release writes them back and removes the journal. The table
 * of cases covers one hold and one release on machines with different oddities. The LidRecheck
 * tests cover what happens in between, when the plan or its setting changes under a hold. Plans
 * and injected failures are simulator state, so the order of set-up and calls matters in each
 * test.
 */
#include "LidLines.h"

#include "common/LidCloseHold.h"
#include "common/LidJournal.h"
#include "support/FreshProcess.h"
#include "support/ScopedVariable.h"
#include "support/WaitUntil.h"
#include "windows/UserDataFolder.h"

#include <gtest/gtest.h>

#include <sim/Calendar.h>
#include <sim/LocalMemory.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <sim/PowerPlans.h>
#include <winerror.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::chrono_literals;
using sim::LidCloseSetting;

constexpr char kFile[] = "lid-close.txt";
// Stands still as the simulated clock, so the time at the end of a journal line can be compared
// exactly.
constexpr int64_t kNow = 1'700'000'000;
constexpr GUID kBalanced = sim::kBalancedPowerPlan;
constexpr char kBalancedText[] = "381b4222-f694-41f0-9685-ff5bb260df2e";
// Must stay the same value as kSaverText, which is how the journal spells it: lower case, without
// braces.
constexpr GUID kSaver =
    {0xA1841308, 0x3541, 0x4FAB, {0xBC, 0x81, 0xF7, 0x15, 0x56, 0xF2, 0x0B, 0x4A}};
constexpr char kSaverText[] = "a1841308-3541-4fab-bc81-f71556f20b4a";

// putPowrprof hands these to the simulated module as its exports; a name missing here would be a
// call the module lacks.
constexpr const char* kPowerCalls[] = {"PowerGetActiveScheme",  "PowerReadACValueIndex",
                                       "PowerReadDCValueIndex",  "PowerWriteACValueIndex",
                                       "PowerWriteDCValueIndex", "PowerSetActiveScheme"};

// The one line the journal holds: plan, mains action, battery action, time. For kBalancedText and
// {1, 2} at kNow it is "381b4222-f694-41f0-9685-ff5bb260df2e 1 2 1700000000" and a line end.
std::string journalLine(const char* scheme, LidActions actions, int64_t at = kNow)
{
    return std::string(scheme) + " " + std::to_string(actions.ac) + " " +
           std::to_string(actions.dc) + " " + std::to_string(at) + "\n";
}

// The place decides which way of finding the module can succeed; the exports are the same in each.
void putPowrprof(sim::ModulePlace place)
{
    sim::setModule(u"powrprof.dll", place,
                   {kPowerCalls[0], kPowerCalls[1], kPowerCalls[2], kPowerCalls[3],
                    kPowerCalls[4], kPowerCalls[5]});
}

using Lines = std::vector<std::string>;

// One machine and what is expected of it, first after holdLidClose and then after releaseLidClose.
// In the settings the mains action comes first and the battery action second.
struct HoldCase
{
    const char* name;
    // Nothing means the plan has no lid setting at all, which is different from {0, 0}, a setting
    // that does nothing.
    std::optional<LidCloseSetting> plan; // the active plan's own setting
    std::function<void()> arrange;       // the machine's oddity, if any
    Lines holdLines;
    std::optional<LidCloseSetting> whileHeld;
    std::optional<LidActions> journaled; // nothing: no journal
    // Compared with both isHeld and isRechecking. It is true even where the writes failed, as the
    // hold then remains to try again.
    bool rechecking;
    // Only the lines the release adds; empty where nothing was held.
    Lines releaseLines;
    std::optional<LidCloseSetting> afterRelease;
    bool journalKept; // after the release
};

// The wording follows from the values {1, 2}: 1 reads as sleep and 2 as hibernate, with the
// battery's action in brackets.
const Lines kHeldSleepHibernate = {
    "I closing the lid meant sleep (on battery: hibernate); held at nothing while a client is "
    "connected"};
const Lines kBackToSleepHibernate = {"I closing the lid means sleep again (on battery: hibernate)"};
const Lines kNoPlan = {
    "W cannot read the active power plan; closing the lid will do whatever it did before"};
const Lines kNoSetting = {"I this PC has no lid-close action to hold"};

// The rows copy the shared lines above during static initialization, which runs in order of
// declaration, so those must stay above. In MainsWritesFail, {1, 2} becomes {1, 0} because only
// the battery write succeeds. The release puts the battery back to 2, but its mains write fails
// too, so it logs an error and keeps the journal although the plan reads {1, 2} again.
const HoldCase kHoldCases[] = {
    {"SleepAndHibernate", LidCloseSetting{1, 2}, [] {}, kHeldSleepHibernate,
     LidCloseSetting{0, 0}, LidActions{1, 2}, true, kBackToSleepHibernate, LidCloseSetting{1, 2},
     false},
    {"AlreadyNothing", LidCloseSetting{0, 0}, [] {},
     {"I closing the lid already does nothing; holding it there for the session"},
     LidCloseSetting{0, 0}, LidActions{0, 0}, true,
     {"I closing the lid means nothing again (on battery: nothing)"}, LidCloseSetting{0, 0},
     false},
    {"UnknownValue", LidCloseSetting{7, 3}, [] {},
     {"I closing the lid meant something this build does not recognise (on battery: shut "
      "down); held at nothing while a client is connected"},
     LidCloseSetting{0, 0}, LidActions{7, 3}, true,
     {"I closing the lid means something this build does not recognise again (on battery: "
      "shut down)"},
     LidCloseSetting{7, 3}, false},
    {"NoLidSetting", std::nullopt, [] {}, kNoSetting, std::nullopt, std::nullopt, false, {},
     std::nullopt, false},
    {"PowrprofMissing", LidCloseSetting{1, 2}, [] { sim::removeModule(u"powrprof.dll"); },
     kNoPlan, LidCloseSetting{1, 2}, std::nullopt, false, {}, LidCloseSetting{1, 2}, false},
    {"AlreadyLoaded",  LidCloseSetting{1, 2},
     [] {
         putPowrprof(sim::ModulePlace::Loaded);
         // With both ways of loading failing, the hold can succeed only by using the module
         // already in the process.
         sim::failEvery("LoadLibraryExW", ERROR_MOD_NOT_FOUND);
         sim::failEvery("LoadLibraryW", ERROR_MOD_NOT_FOUND);
     },
     kHeldSleepHibernate, LidCloseSetting{0, 0}, LidActions{1, 2}, true, kBackToSleepHibernate,
     LidCloseSetting{1, 2}, false},
    {"OnlyFromTheSystemFolder", LidCloseSetting{1, 2},
     [] { sim::failEvery("LoadLibraryW", ERROR_MOD_NOT_FOUND); }, kHeldSleepHibernate,
     LidCloseSetting{0, 0}, LidActions{1, 2}, true, kBackToSleepHibernate, LidCloseSetting{1, 2},
     false},
    {"OnlyByName", LidCloseSetting{1, 2}, [] { putPowrprof(sim::ModulePlace::SearchPath); },
     kHeldSleepHibernate, LidCloseSetting{0, 0}, LidActions{1, 2}, true, kBackToSleepHibernate,
     LidCloseSetting{1, 2}, false},
    {"NoBatteryRead", LidCloseSetting{1, 2},
     [] { sim::removeExport(u"powrprof.dll", "PowerReadDCValueIndex"); }, kNoSetting,
     LidCloseSetting{1, 2}, std::nullopt, false, {}, LidCloseSetting{1, 2}, false},
    // Without the battery write nothing is written at all, and the hold stays to try again.
    {"NoBatteryWrite", LidCloseSetting{1, 2},
     [] { sim::removeExport(u"powrprof.dll", "PowerWriteDCValueIndex"); },
     {"E closing the lid means sleep and it cannot be changed; the PC will suspend mid-session"},
     LidCloseSetting{1, 2}, LidActions{1, 2}, true,
     {"E cannot put the lid-close action back to sleep; the next run will try again"},
     LidCloseSetting{1, 2}, true},
    // The battery write goes on after the mains write failed.
    {"MainsWritesFail", LidCloseSetting{1, 2},
     [] { sim::failEvery("PowerWriteACValueIndex", ERROR_ACCESS_DENIED); },
     {"E closing the lid means sleep and it cannot be changed; the PC will suspend mid-session"},
     LidCloseSetting{1, 0}, LidActions{1, 2}, true,
     {"E cannot put the lid-close action back to sleep; the next run will try again"},
     LidCloseSetting{1, 2}, true},
    {"NoDataFolder", LidCloseSetting{1, 2}, [] { setenv("LOCALAPPDATA", "", 1); },
     kHeldSleepHibernate, LidCloseSetting{0, 0}, std::nullopt, true, kBackToSleepHibernate,
     LidCloseSetting{1, 2}, false},
};

class HoldAndRelease : public testing::TestWithParam<HoldCase>
{
};

// Each case in a process of its own: the power calls are bound once a process.
TEST_P(HoldAndRelease, WritesItsLinesPlanAndJournal)
{
    const HoldCase& c = GetParam();
    runInFreshProcess([&] {
        const UserDataFolder folder;
        logToDebugger();
        sim::setCalendarTime(kNow);
        sim::setPowerPlan(kBalanced, c.plan);
        // Runs after the folder and plan are set up, so that it can spoil them, as NoDataFolder
        // does by emptying LOCALAPPDATA. It must also come before the first hold, which binds the
        // power calls.
        c.arrange();

        LidCloseHold hold;
        hold.holdLidClose();
        EXPECT_EQ(lidLines(), c.holdLines);
        EXPECT_EQ(sim::lidCloseSetting(kBalanced), c.whileHeld);
        // No expected journal means the file must not exist. NoDataFolder shows that a hold goes
        // ahead without one.
        EXPECT_EQ(folder.read(kFile), c.journaled ? std::optional(journalLine(kBalancedText,
                                                                              *c.journaled))
                                                  : std::nullopt);
        EXPECT_EQ(hold.isHeld(), c.rechecking);
        EXPECT_EQ(hold.isRechecking(), c.rechecking);
        // PowerGetActiveScheme returns a GUID the caller has to free with LocalFree; a count above
        // zero would be one left behind.
        EXPECT_EQ(sim::localBlocksOut(), 0u);

        hold.releaseLidClose();
        // The log is read from its start again, so the hold's lines are expected in front of the
        // release's.
        Lines expected = c.holdLines;
        expected.insert(expected.end(), c.releaseLines.begin(), c.releaseLines.end());
        EXPECT_EQ(lidLines(), expected);
        EXPECT_EQ(sim::lidCloseSetting(kBalanced), c.afterRelease);
        EXPECT_EQ(folder.read(kFile).has_value(), c.journalKept);
        // A release ends the hold even when the plan could not be restored; the journal that was
        // kept is what the next run works from.
        EXPECT_FALSE(hold.isHeld());
        EXPECT_FALSE(hold.isRechecking());
        EXPECT_EQ(sim::localBlocksOut(), 0u);
    });
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(LidCloseHold, HoldAndRelease, testing::ValuesIn(kHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LidCloseHold, WrittenValuesAreAppliedByActivatingThePlanAgain)
{
    const UserDataFolder folder;
    sim::setPowerPlan(kBalanced, LidCloseSetting{1, 2});
    sim::setPowerPlan(kSaver, LidCloseSetting{3, 3});
    LidCloseHold hold;
    hold.holdLidClose();
    // One activation covers both writes, mains and battery.
    EXPECT_EQ(sim::powerPlanActivations(), std::vector<GUID>{kBalanced});
    // A plan no longer active is written but not activated.
    sim::setActivePowerPlan(kSaver);
    // The release goes to the plan that was held, not to the active one. Activating kBalanced here
    // would undo the switch to kSaver.
    hold.releaseLidClose();
    EXPECT_EQ(sim::lidCloseSetting(kBalanced), (LidCloseSetting{1, 2}));
    EXPECT_EQ(sim::powerPlanActivations(), std::vector<GUID>{kBalanced});
    EXPECT_EQ(sim::activePowerPlan(), kSaver);
}

// A second hold that went through would read {0, 0} as the plan's own setting, and the release
// would then restore that instead of {1, 2}. The log shows that neither repeated call did
// anything.
TEST(LidCloseHold, HoldsOnceAndReleasesOnce)
{
    const UserDataFolder folder;
    logToDebugger();
    sim::setPowerPlan(kBalanced, LidCloseSetting{1, 2});
    LidCloseHold hold;
    hold.holdLidClose();
    hold.holdLidClose();
    hold.releaseLidClose();
    hold.releaseLidClose();
    Lines expected = kHeldSleepHibernate;
    expected.insert(expected.end(), kBackToSleepHibernate.begin(), kBackToSleepHibernate.end());
    EXPECT_EQ(lidLines(), expected);
    EXPECT_EQ(sim::lidCloseSetting(kBalanced), (LidCloseSetting{1, 2}));
}

// The re-checks, on an interval short enough to run many in a test.
class LidRecheck : public testing::Test
{
protected:
    // Runs after the members are built, so hold exists before the plans are set; they are first
    // read in holdLidClose. kBalanced is the active plan until a test switches.
    void SetUp() override
    {
        logToDebugger();
        sim::setCalendarTime(kNow);
        sim::setPowerPlan(kBalanced, LidCloseSetting{1, 2});
        sim::setPowerPlan(kSaver, LidCloseSetting{3, 1});
    }

    // Declared before hold so that it is destroyed after it, and the folder is there for as long
    // as the hold is.
    const UserDataFolder folder;
    LidCloseHold hold{1ms};
};

TEST_F(LidRecheck, APlanSwitchHandsTheOldPlanBackAndHoldsTheNewOne)
{
    hold.holdLidClose();
    sim::setActivePowerPlan(kSaver);
    // Nothing announces the switch to the hold; a timed re-check has to find it, so the test waits
    // for the new plan to reach {0, 0}.
    ASSERT_TRUE(serveUntil([] { return sim::lidCloseSetting(kSaver) == LidCloseSetting{0, 0}; }));

    EXPECT_EQ(sim::lidCloseSetting(kBalanced), (LidCloseSetting{1, 2}));
    // The journal now holds the new plan alone: kBalanced has its actions back and needs no entry.
    EXPECT_EQ(folder.read(kFile), journalLine(kSaverText, {3, 1}));
    Lines expected = kHeldSleepHibernate;
    // The old plan is handed back before the new one is held, and the lines show that order.
    expected.insert(expected.end(),
                    {"I the power plan changed while the lid was held; handing the old plan back "
                     "and holding the new one",
                     kBackToSleepHibernate[0],
                     "I closing the lid meant shut down (on battery: sleep); held at nothing "
                     "while a client is connected"});
    EXPECT_EQ(lidLines(), expected);
    EXPECT_TRUE(hold.isRechecking());

    hold.releaseLidClose();
    EXPECT_EQ(sim::lidCloseSetting(kSaver), (LidCloseSetting{3, 1}));
    EXPECT_EQ(folder.read(kFile), std::nullopt);
}

// The count of warnings is limited, the forcing is not: five set-backs are each returned to {0,
// 0}, but only the first three are logged.
TEST_F(LidRecheck, AnActionSetBackIsForcedEveryTimeAndWarnedThrice)
{
    hold.holdLidClose();
    constexpr int kSetBacks = 5;
    for (int i = 0; i < kSetBacks; ++i) {
        sim::setPowerPlan(kBalanced, LidCloseSetting{1, 1});
        // Waiting in each round gives every set-back a re-check of its own; two in a row without
        // it could be seen as one.
        ASSERT_TRUE(
            serveUntil([] { return sim::lidCloseSetting(kBalanced) == LidCloseSetting{0, 0}; }));
    }
    Lines expected = kHeldSleepHibernate;
    expected.insert(expected.end(), 3,
                    "W something set closing the lid back to sleep while a client is connected; "
                    "holding it at nothing again");
    EXPECT_EQ(lidLines(), expected);
    // The journal keeps the user's own actions, not those set while held.
    EXPECT_EQ(folder.read(kFile), journalLine(kBalancedText, {1, 2}));
}

TEST_F(LidRecheck, AWriteThatWillNotHoldIsAnErrorOnlyWithTheFirstThreeWarnings)
{
    // The fixture's own hold is never started in this test, so it adds no lines or writes.
    LidCloseHold slow; // the timer stays out of the way; the re-checks are called
    slow.holdLidClose();
    sim::setPowerPlan(kBalanced, LidCloseSetting{2, 2});
    // The writes fail only from here on, after the hold itself has succeeded; otherwise the first
    // lines would be those of a hold that failed.
    sim::failEvery("PowerWriteACValueIndex", ERROR_ACCESS_DENIED);
    sim::failEvery("PowerWriteDCValueIndex", ERROR_ACCESS_DENIED);
    for (int i = 0; i < 5; ++i)
        slow.recheckLidClose();

    Lines expected = kHeldSleepHibernate;
    // Five re-checks find {2, 2} and fail to change it. The first three log a warning and an error
    // each, the last two log nothing.
    for (int i = 0; i < 3; ++i)
        expected.insert(expected.end(),
                        {"W something set closing the lid back to hibernate while a client is "
                         "connected; holding it at nothing again",
                         "E and it would not hold; closing the lid will suspend this PC "
                         "mid-session"});
    EXPECT_EQ(lidLines(), expected);
    // Failed writes do not end the hold, so later re-checks go on trying.
    EXPECT_TRUE(slow.isHeld());
}

TEST_F(LidRecheck, DoesNothingWhenThePlanCannotBeRead)
{
    // Three reads that can fail: which plan is active, its lid setting as a whole, and the battery
    // value alone. The injected failures last for one call, so each is used up by the single
    // re-check that follows.
    const std::function<void()> unreadable[] = {
        [] { sim::failNext("PowerGetActiveScheme", ERROR_ACCESS_DENIED); },
        [] { sim::setPowerPlan(kBalanced, std::nullopt); },
        [] { sim::failNext("PowerReadDCValueIndex", ERROR_ACCESS_DENIED); },
    };
    LidCloseHold slow;
    slow.holdLidClose();
    const Lines held = lidLines();
    for (const auto& arrange : unreadable) {
        // Differs from the held {0, 0}, so a re-check that could read it would force it back and
        // log a warning. It also restores the setting that the second case removes.
        sim::setPowerPlan(kBalanced, LidCloseSetting{1, 0});
        arrange();
        slow.recheckLidClose();
        EXPECT_EQ(lidLines(), held);
        // In the second case the plan has no setting to compare, so the expected value stands in
        // for it; a setting written by the re-check would still show.
        EXPECT_EQ(sim::lidCloseSetting(kBalanced).value_or(LidCloseSetting{1, 0}),
                  (LidCloseSetting{1, 0}));
        // Still the actions from before the hold, not the {1, 0} set during it.
        EXPECT_EQ(folder.read(kFile), journalLine(kBalancedText, {1, 2}));
    }
}

} // namespace
} // namespace Vonari
