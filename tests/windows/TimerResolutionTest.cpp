/*
 * Checks the process-wide count of timer-resolution holds and what it asks of winmm, using the
 * simulated machine's record of timeBeginPeriod and timeEndPeriod. The count is fed in three ways:
 * the process switch through holdTimerResolution, TimerResolutionHold objects, and direct calls to
 * requestTimerResolution. Scripted sequences replay steps and compare the count after each one;
 * separate tests cover the winmm calls, a winmm with parts removed, and racing threads. Because
 * the count is shared by the whole process, a test has to give back what it took before it ends.
 */
#include "core/TimerResolutionHold.h"
#include "support/FreshProcess.h"
#include "windows/PlatformMachine.h"
#include "windows/TimerResolution.h"

#include <sim/Modules.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <latch>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

enum class Actor { ProcessSwitch, HolderA, HolderB };
enum class Action { Set, Release, Destroy };

// One scripted call and the process-wide count expected right after it, not the count of the actor
// alone.
struct Step
{
    Actor actor;
    Action action;
    // Read only for Set; release and destroy steps fill it with false.
    bool on;
    int holdsAfter;
};

// The replay looks at the actor first and never at the action of a switch step, so Set here only
// fills the field.
constexpr Step switchTo(bool on, int holdsAfter)
{
    return {Actor::ProcessSwitch, Action::Set, on, holdsAfter};
}
constexpr Step set(Actor holder, bool on, int holdsAfter)
{
    return {holder, Action::Set, on, holdsAfter};
}
constexpr Step release(Actor holder, int holdsAfter)
{
    return {holder, Action::Release, false, holdsAfter};
}
constexpr Step destroy(Actor holder, int holdsAfter)
{
    return {holder, Action::Destroy, false, holdsAfter};
}

constexpr Actor A = Actor::HolderA;
constexpr Actor B = Actor::HolderB;

// The second on adds nothing, so a single off is enough to reach 0.
constexpr std::array kSwitchRepeated{switchTo(true, 1), switchTo(true, 1), switchTo(false, 0)};
// An off with nothing held must not go below zero: a count of -1 would make the later on give 0
// instead of 1.
constexpr std::array kSwitchOffWhenOff{switchTo(false, 0), switchTo(false, 0), switchTo(true, 1),
                                       switchTo(false, 0), switchTo(false, 0)};
constexpr std::array kHolderSetTwice{set(A, true, 1), set(A, true, 1), set(A, false, 0),
                                     set(A, false, 0)};
// A second release drops nothing, and a released holder can be set again.
constexpr std::array kReleaseOnlyWhenHeld{release(A, 0), set(A, true, 1), release(A, 0),
                                          release(A, 0), set(A, true, 1), release(A, 0)};
// Each actor adds one: 1 + 1 + 1 = 3, then back through 2 and 1 to 0, whether a holder lets go by
// release or by set(false).
constexpr std::array kHoldersAndSwitchAddUp{switchTo(true, 1), set(A, true, 2), set(B, true, 3),
                                            switchTo(false, 2), release(A, 1), set(B, false, 0)};
// The second release of A and the off of B, which never held, must leave the switch's one
// reference alone.
constexpr std::array kReleaseKeepsOthers{set(A, true, 1), switchTo(true, 2), release(A, 1),
                                         release(A, 1), set(B, false, 1), switchTo(false, 0)};
constexpr std::array kDestroyReleases{set(A, true, 1), set(B, true, 2), destroy(A, 1),
                                      destroy(B, 0)};
// A holder already set off has nothing left for its destructor to give back.
constexpr std::array kDestroyUnheld{set(A, true, 1), set(A, false, 0), destroy(A, 0)};

struct Sequence
{
    const char* name;
    // Sequences differ in length, so a span refers to the arrays above, whose static storage
    // outlives the tests.
    std::span<const Step> steps;
};

constexpr std::array kSequences{
    Sequence{"SwitchRepeated", kSwitchRepeated},
    Sequence{"SwitchOffWhenOff", kSwitchOffWhenOff},
    Sequence{"HolderSetTwice", kHolderSetTwice},
    Sequence{"ReleaseOnlyWhenHeld", kReleaseOnlyWhenHeld},
    Sequence{"HoldersAndSwitchAddUp", kHoldersAndSwitchAddUp},
    Sequence{"ReleaseKeepsOthers", kReleaseKeepsOthers},
    Sequence{"DestroyReleases", kDestroyReleases},
    Sequence{"DestroyUnheld", kDestroyUnheld},
};

// What the system was asked for: 1 ms, held exactly while the process holds a count.
void expectSystemPeriod(int holds)
{
    // The list has one entry however high the count: with 3 holds it is still {1}, so a second
    // timeBeginPeriod shows up here.
    EXPECT_EQ(sim::multimediaTimer().periodsHeld,
              holds > 0 ? std::vector<UINT>{1} : std::vector<UINT>{});
}

// Every case starts and must end with nothing held, since the count is process-wide; every
// timeBeginPeriod it made is matched by a timeEndPeriod.
template <typename Base>
class TimerResolutionFixture : public Base
{
protected:
    // A fatal failure here skips the test body, so a leaked count is not blamed on the steps that
    // follow.
    void SetUp() override { ASSERT_EQ(timerResolutionHolds(), 0); }
    void TearDown() override
    {
        // Turns off a switch that a failed test left on. References from direct requests are not
        // undone by this and show up as unequal calls below.
        holdTimerResolution(false);
        const sim::MultimediaTimer timer = sim::multimediaTimer();
        EXPECT_EQ(timer.beginCalls, timer.endCalls);
        expectSystemPeriod(0);
    }
};

using TimerResolutionTest = TimerResolutionFixture<testing::TestWithParam<Sequence>>;
using TimerResolutionCallsTest = TimerResolutionFixture<testing::Test>;

TEST_P(TimerResolutionTest, CountsReferences)
{
    // Optional, so that a Destroy step can end one holder in the middle of a sequence.
    std::array<std::optional<TimerResolutionHold>, 2> holders;
    for (auto& holder : holders)
        holder.emplace(requestTimerResolution);

    int index = 0;
    for (const Step& step : GetParam().steps) {
        if (step.actor == Actor::ProcessSwitch) {
            holdTimerResolution(step.on);
        } else {
            // After Destroy the optional is empty, so a sequence must not use that holder again.
            std::optional<TimerResolutionHold>& holder = holders[step.actor == A ? 0 : 1];
            switch (step.action) {
            case Action::Set: holder->set(step.on); break;
            case Action::Release: holder->release(); break;
            case Action::Destroy: holder.reset(); break;
            }
        }
        EXPECT_EQ(timerResolutionHolds(), step.holdsAfter) << "after step " << index;
        expectSystemPeriod(step.holdsAfter);
        ++index;
    }
    // Holders still alive go now, and a reset of an empty optional does nothing; the count must
    // stay at 0.
    for (auto& holder : holders)
        holder.reset();
    EXPECT_EQ(timerResolutionHolds(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TimerResolutionTest, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             return std::string(info.param.name);
                         });

// The system is asked once for the first count and once for the last release.
TEST_F(TimerResolutionCallsTest, TheSystemSeesTheFirstTakeAndTheLastRelease)
{
    // With nothing held this must neither reach winmm nor lower the count, or the three takes
    // below would give 2.
    requestTimerResolution(false);
    EXPECT_EQ(sim::multimediaTimer().endCalls, 0u);
    requestTimerResolution(true);
    holdTimerResolution(true);
    // Unlike the switch, a direct request counts each time: two of them and the switch make 3.
    requestTimerResolution(true);
    EXPECT_EQ(timerResolutionHolds(), 3);
    EXPECT_EQ(sim::multimediaTimer().beginCalls, 1u);
    requestTimerResolution(false);
    holdTimerResolution(false);
    EXPECT_EQ(sim::multimediaTimer().endCalls, 0u);
    // This takes the count from 1 to 0 and ends the period; the extra release after it must not
    // end it again.
    requestTimerResolution(false);
    requestTimerResolution(false);
    EXPECT_EQ(timerResolutionHolds(), 0);
    EXPECT_EQ(sim::multimediaTimer().beginCalls, 1u);
    EXPECT_EQ(sim::multimediaTimer().endCalls, 1u);
}

// winmm is looked up once per process, so each row runs in a process of its own.
struct MissingPart
{
    const char* name;
    const char* function; // null: the whole module
};

class TimerResolutionWithoutWinmmTest : public testing::TestWithParam<MissingPart>
{
};

TEST_P(TimerResolutionWithoutWinmmTest, NothingIsCountedOrAsked)
{
    const MissingPart& missing = GetParam();
    runInFreshProcess([&] {
        // The removal has to come before the first timer call, since the lookup is done once.
        if (missing.function == nullptr)
            sim::removeModule(u"winmm.dll");
        else
            sim::removeExport(u"winmm.dll", missing.function);
        TimerResolutionHold holder(requestTimerResolution);
        holder.set(true);
        holdTimerResolution(true);
        requestTimerResolution(true);
        EXPECT_EQ(timerResolutionHolds(), 0);
        holder.release();
        holdTimerResolution(false);
        requestTimerResolution(false);
        EXPECT_EQ(timerResolutionHolds(), 0);
        const sim::MultimediaTimer timer = sim::multimediaTimer();
        EXPECT_EQ(timer.beginCalls + timer.endCalls, 0u);
    });
}

// Lacking one function is treated as lacking both: without timeEndPeriod, a period begun could not
// be ended.
constexpr MissingPart kMissingParts[] = {
    {"Module", nullptr},
    {"Begin", "timeBeginPeriod"},
    {"End", "timeEndPeriod"},
};

INSTANTIATE_TEST_SUITE_P(Parts, TimerResolutionWithoutWinmmTest, testing::ValuesIn(kMissingParts),
                         [](const testing::TestParamInfo<MissingPart>& info) {
                             return std::string(info.param.name);
                         });

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

// Runs the body on kThreads threads at once and returns after joining them, so callers can read
// the count without a race.
void runTogether(const std::function<void(int)>& body)
{
    std::latch startLine(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Holds the threads until the last has started, so that their calls overlap.
            startLine.arrive_and_wait();
            body(t);
        });
    for (std::thread& thread : threads)
        thread.join();
}

TEST_F(TimerResolutionCallsTest, RacingSwitchCallsTakeAndDropExactlyOne)
{
    runTogether([](int) { holdTimerResolution(true); });
    EXPECT_EQ(timerResolutionHolds(), 1);
    runTogether([](int) { holdTimerResolution(false); });
    EXPECT_EQ(timerResolutionHolds(), 0);
}

// An off that overtakes an on between its switch flip and its count change must not leave
// the on's reference behind once the switch is off.
TEST_F(TimerResolutionCallsTest, RacingOnAndOffLeaveNoStrayReference)
{
    runTogether([](int t) {
        // Neighbouring threads do opposite things: in round 0 thread 0 switches on while thread 1
        // switches off.
        for (int round = 0; round < kRounds; ++round)
            holdTimerResolution((round + t) % 2 == 0);
    });
    // Either an on or an off may land last, so both 0 and 1 are right here.
    EXPECT_LE(timerResolutionHolds(), 1);
    holdTimerResolution(false);
    EXPECT_EQ(timerResolutionHolds(), 0);
}

TEST_F(TimerResolutionCallsTest, HoldersOnManyThreadsKeepTheCountExact)
{
    std::array<std::optional<TimerResolutionHold>, kThreads> holders;
    for (auto& holder : holders)
        holder.emplace(requestTimerResolution);
    runTogether([&](int t) {
        // Each thread uses its own holder, so only the count is shared. Round 1999 is odd and
        // leaves the holder off; the set(true) after the loop then makes the total exactly 8.
        for (int round = 0; round < kRounds; ++round)
            holders[t]->set(round % 2 == 0);
        holders[t]->set(true);
    });
    EXPECT_EQ(timerResolutionHolds(), kThreads);
    for (auto& holder : holders)
        holder->release();
    EXPECT_EQ(timerResolutionHolds(), 0);
}

} // namespace
} // namespace Vonari
