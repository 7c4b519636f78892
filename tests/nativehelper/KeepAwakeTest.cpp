#include "app/NativeHelper.h"

#include "common/LidCloseHold.h"
#include "support/LogLines.h"
#include "support/WindowTests.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sim/ExecutionState.h>
#include <sim/Machine.h>
#include <sim/PowerPlans.h>
#include <winerror.h>

#include <cstdlib>
#include <vector>

namespace Vonari {
namespace {

constexpr EXECUTION_STATE kAwake = ES_CONTINUOUS | ES_SYSTEM_REQUIRED | ES_DISPLAY_REQUIRED;
constexpr sim::LidCloseSetting kHeldLid{0, 0};

using Requests = std::vector<EXECUTION_STATE>;

// The lid-close hold's lines: one when it takes the hold, one when it lets go.
int linesWith(const LogLines& log, const char* text)
{
    int count = 0;
    for (const QString& line : log.texts())
        count += line.contains(QLatin1String(text)) ? 1 : 0;
    return count;
}

constexpr char kTaken[] = "held at nothing while a client is connected";
constexpr char kLetGo[] = "again (on battery:";

// The hold state and the lid-close hold are the process's: each case runs in a fresh one, with
// the lid-close journal and the machine's power plans in folders of its own, so that a hold
// another process left behind never reads as this one's.
template <typename Scenario>
void inFreshProcess(Scenario scenario)
{
    runInFreshProcessOn("offscreen", [scenario] {
        const QTemporaryDir data;
        setenv("LOCALAPPDATA", qPrintable(data.path()), 1);
        const QTemporaryDir machine;
        sim::setNamespaceRoot(machine.path().toStdString());
        scenario();
    });
}

TEST(NativeHelperKeepAwake, TwoHoldsAndOneReleaseAskOnceAndReleaseOnce)
{
    inFreshProcess([] {
        const auto lidBefore = sim::lidCloseSetting(sim::kBalancedPowerPlan);
        ASSERT_NE(lidBefore, kHeldLid);
        const LogLines log;
        NativeHelper::holdAwake();
        NativeHelper::holdAwake();
        EXPECT_EQ(sim::executionStateRequests(), Requests{kAwake});
        EXPECT_TRUE(LidCloseHold::process().isHeld());
        EXPECT_EQ(sim::lidCloseSetting(sim::kBalancedPowerPlan), kHeldLid);
        EXPECT_EQ(linesWith(log, kTaken), 1);

        NativeHelper::releaseAwake();
        EXPECT_EQ(sim::executionStateRequests(), (Requests{kAwake, ES_CONTINUOUS}));
        EXPECT_FALSE(LidCloseHold::process().isHeld());
        EXPECT_EQ(sim::lidCloseSetting(sim::kBalancedPowerPlan), lidBefore);
        EXPECT_EQ(linesWith(log, kLetGo), 1);

        // A second release asks nothing more.
        NativeHelper::releaseAwake();
        EXPECT_EQ(sim::executionStateRequests(), (Requests{kAwake, ES_CONTINUOUS}));
        EXPECT_EQ(linesWith(log, kTaken), 1);
        EXPECT_EQ(linesWith(log, kLetGo), 1);
    });
}

TEST(NativeHelperKeepAwake, AReleaseWithoutAHoldStillLetsTheLidGo)
{
    inFreshProcess([] {
        LidCloseHold::process().holdLidClose();
        ASSERT_TRUE(LidCloseHold::process().isHeld());
        NativeHelper::releaseAwake();
        EXPECT_FALSE(LidCloseHold::process().isHeld());
        EXPECT_TRUE(sim::executionStateRequests().empty());
    });
}

TEST(NativeHelperKeepAwake, ARefusedRequestStillCountsAsHeld)
{
    inFreshProcess([] {
        sim::failNext("SetThreadExecutionState", ERROR_ACCESS_DENIED);
        NativeHelper::holdAwake();
        NativeHelper::holdAwake();
        EXPECT_EQ(sim::executionStateRequests(), Requests{kAwake});
        EXPECT_TRUE(LidCloseHold::process().isHeld());
        NativeHelper::releaseAwake();
        EXPECT_EQ(sim::executionStateRequests(), (Requests{kAwake, ES_CONTINUOUS}));
    });
}

} // namespace
} // namespace Vonari
