#include "core/TimerResolutionHold.h"
#include "windows/TimerResolution.h"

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

struct Step
{
    Actor actor;
    Action action;
    bool on;
    int holdsAfter;
};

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

constexpr std::array kSwitchRepeated{switchTo(true, 1), switchTo(true, 1), switchTo(false, 0)};
constexpr std::array kSwitchOffWhenOff{switchTo(false, 0), switchTo(false, 0), switchTo(true, 1),
                                       switchTo(false, 0), switchTo(false, 0)};
constexpr std::array kHolderSetTwice{set(A, true, 1), set(A, true, 1), set(A, false, 0),
                                     set(A, false, 0)};
constexpr std::array kReleaseOnlyWhenHeld{release(A, 0), set(A, true, 1), release(A, 0),
                                          release(A, 0), set(A, true, 1), release(A, 0)};
constexpr std::array kHoldersAndSwitchAddUp{switchTo(true, 1), set(A, true, 2), set(B, true, 3),
                                            switchTo(false, 2), release(A, 1), set(B, false, 0)};
constexpr std::array kReleaseKeepsOthers{set(A, true, 1), switchTo(true, 2), release(A, 1),
                                         release(A, 1), set(B, false, 1), switchTo(false, 0)};
constexpr std::array kDestroyReleases{set(A, true, 1), set(B, true, 2), destroy(A, 1),
                                      destroy(B, 0)};
constexpr std::array kDestroyUnheld{set(A, true, 1), set(A, false, 0), destroy(A, 0)};

struct Sequence
{
    const char* name;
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

// Every case starts and must end with nothing held, since the count is process-wide.
class TimerResolutionTest : public testing::TestWithParam<Sequence>
{
protected:
    void SetUp() override { ASSERT_EQ(timerResolutionHolds(), 0); }
    void TearDown() override { holdTimerResolution(false); }
};

TEST_P(TimerResolutionTest, CountsReferences)
{
    std::array<std::optional<TimerResolutionHold>, 2> holders;
    for (auto& holder : holders)
        holder.emplace(requestTimerResolution);

    int index = 0;
    for (const Step& step : GetParam().steps) {
        if (step.actor == Actor::ProcessSwitch) {
            holdTimerResolution(step.on);
        } else {
            std::optional<TimerResolutionHold>& holder = holders[step.actor == A ? 0 : 1];
            switch (step.action) {
            case Action::Set: holder->set(step.on); break;
            case Action::Release: holder->release(); break;
            case Action::Destroy: holder.reset(); break;
            }
        }
        EXPECT_EQ(timerResolutionHolds(), step.holdsAfter) << "after step " << index;
        ++index;
    }
    for (auto& holder : holders)
        holder.reset();
    EXPECT_EQ(timerResolutionHolds(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sequences, TimerResolutionTest, testing::ValuesIn(kSequences),
                         [](const testing::TestParamInfo<Sequence>& info) {
                             return std::string(info.param.name);
                         });

TEST(TimerResolutionRequestTest, ReleaseAtZeroDoesNotGoBelowZero)
{
    ASSERT_EQ(timerResolutionHolds(), 0);
    requestTimerResolution(false);
    requestTimerResolution(true);
    EXPECT_EQ(timerResolutionHolds(), 1);
    requestTimerResolution(false);
    EXPECT_EQ(timerResolutionHolds(), 0);
}

constexpr int kThreads = 8;
constexpr int kRounds = 2000;

void runTogether(const std::function<void(int)>& body)
{
    std::latch startLine(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            startLine.arrive_and_wait();
            body(t);
        });
    for (std::thread& thread : threads)
        thread.join();
}

TEST(TimerResolutionConcurrencyTest, RacingSwitchCallsTakeAndDropExactlyOne)
{
    ASSERT_EQ(timerResolutionHolds(), 0);
    runTogether([](int) { holdTimerResolution(true); });
    EXPECT_EQ(timerResolutionHolds(), 1);
    runTogether([](int) { holdTimerResolution(false); });
    EXPECT_EQ(timerResolutionHolds(), 0);
}

// An off that overtakes an on between its switch flip and its count change must not leave
// the on's reference behind once the switch is off.
TEST(TimerResolutionConcurrencyTest, RacingOnAndOffLeaveNoStrayReference)
{
    ASSERT_EQ(timerResolutionHolds(), 0);
    runTogether([](int t) {
        for (int round = 0; round < kRounds; ++round)
            holdTimerResolution((round + t) % 2 == 0);
    });
    EXPECT_LE(timerResolutionHolds(), 1);
    holdTimerResolution(false);
    EXPECT_EQ(timerResolutionHolds(), 0);
}

TEST(TimerResolutionConcurrencyTest, HoldersOnManyThreadsKeepTheCountExact)
{
    ASSERT_EQ(timerResolutionHolds(), 0);
    std::array<std::optional<TimerResolutionHold>, kThreads> holders;
    for (auto& holder : holders)
        holder.emplace(requestTimerResolution);
    runTogether([&](int t) {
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
