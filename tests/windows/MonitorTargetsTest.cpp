#include "windows/DisplayConfig.h"
#include "windows/DisplayScale.h"
#include "windows/DisplayTopology.h"
#include "windows/IddControl.h"

#include "Driver.h"

#include <ntstatus.h>
#include <sim/DisplayConfig.h>
#include <sim/DriverHost.h>
#include <sim/Machine.h>
#include <sim/MonitorTargets.h>
#include <sim/SwapChains.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

// What the simulated machine models of the tie between the hosted driver's monitor and the
// display configuration: the target the monitor brings, its preferred mode following the
// driver's preferred entry, its leaving, and the knobs for a Windows that is slow or refuses.

namespace Vonari {
namespace {

const std::vector<DisplayMode> kTieModes = {{1584, 1184, false}, {1184, 1584, false},
                                            {1280, 800, true}};

class MonitorTargetTie : public testing::Test
{
protected:
    void SetUp() override
    {
        sim::holdSwapChains();
        sim::Display panel;
        panel.primary = true;
        sim::addDisplay(panel);
        ASSERT_EQ(sim::startDevice(DriverEntry).status, STATUS_SUCCESS);
        ASSERT_TRUE(openIddControl(control));
    }

    void TearDown() override { closeIddControl(control); }

    // The monitor's path as the status names it.
    std::optional<DisplayPath> monitorPath()
    {
        IddStatusReply status{};
        if (!iddStatus(control, status) || status.monitorPresent == 0)
            return std::nullopt;
        DisplayPath path;
        const uint64_t luid =
            uint64_t(status.adapterLuidLow) | uint64_t(uint32_t(status.adapterLuidHigh)) << 32;
        if (!findVirtualPath(luid, status.targetId, path))
            return std::nullopt;
        return path;
    }

    std::pair<int, int> preferred(const DisplayPath& path)
    {
        int width = 0;
        int height = 0;
        EXPECT_TRUE(preferredMode(path, width, height));
        return {width, height};
    }

    HANDLE control = INVALID_HANDLE_VALUE;
};

TEST_F(MonitorTargetTie, PluggingInExtendsTheDesktopOntoATargetThatPrefersThePreferredEntry)
{
    ASSERT_TRUE(iddAttach(control, kTieModes, 2));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(path->gdiName.empty());
    EXPECT_EQ(displayArrangement(*path), DisplayArrangement::Separate);
    EXPECT_EQ(preferred(*path), std::pair(2560, 1600));
    EXPECT_EQ(sim::displays().size(), 2u);
    EXPECT_EQ(sim::displays().back().x, 1920);
    EXPECT_FALSE(sim::displays().back().primary);
    int width = 0;
    int height = 0;
    ASSERT_TRUE(readDesktopMode(*path, width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(2560, 1600));

    // A new preference follows the driver's preferred entry.
    ASSERT_TRUE(iddAttach(control, kTieModes, 1));
    EXPECT_EQ(preferred(*path), std::pair(1184, 1584));

    ASSERT_TRUE(iddDetach(control));
    EXPECT_FALSE(isPathActive(*path));
    ASSERT_EQ(sim::displays().size(), 1u);
    EXPECT_TRUE(sim::displays().front().attached);
    EXPECT_TRUE(sim::displays().front().primary);
}

// As on Windows, the monitor's desktop takes only the sizes its target modes list, and a clone
// group only a size all of its displays list.
TEST_F(MonitorTargetTie, TheDesktopTakesOnlyTheSizesTheMonitorLists)
{
    ASSERT_TRUE(iddAttach(control, kTieModes, 0));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(makeExtended(*path));
    EXPECT_TRUE(setDesktopMode(*path, 1184, 1584, true));
    EXPECT_FALSE(setDesktopMode(*path, 2368, 3168, false));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(readDesktopMode(*path, width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(1184, 1584));

    // Mirrored with the panel, whose own 1920 x 1080 it does not list: the group takes the
    // monitor's preferred size.
    ASSERT_TRUE(makeMirrored(*path));
    ASSERT_TRUE(readDesktopMode(*path, width, height));
    EXPECT_EQ(std::pair(width, height), std::pair(1584, 1184));

    // Told of another list, it takes the new sizes and refuses the old ones.
    ASSERT_TRUE(iddAttach(control, {{1584, 1184, false}, {1184, 1584, true}}, 1));
    EXPECT_TRUE(setDesktopMode(*path, 2368, 3168, true));
    EXPECT_FALSE(setDesktopMode(*path, 1184, 1584, false));
}

TEST_F(MonitorTargetTie, ATargetLeftOffStaysOffUntilArranged)
{
    sim::leaveMonitorTargetsOff();
    ASSERT_TRUE(iddAttach(control, kTieModes, 2));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(path->gdiName.empty());
    EXPECT_FALSE(isPathActive(*path));
    ASSERT_TRUE(makeExtended(*path));
    EXPECT_TRUE(isPathActive(*path));
}

TEST_F(MonitorTargetTie, ClosingTheOwnersHandleTakesTheTargetAway)
{
    ASSERT_TRUE(iddAttach(control, kTieModes, 0));
    ASSERT_TRUE(monitorPath().has_value());
    closeIddControl(control);
    EXPECT_EQ(sim::displays().size(), 1u);
}

TEST_F(MonitorTargetTie, AHiddenTargetNeverAppears)
{
    sim::hideMonitorTargets();
    ASSERT_TRUE(iddAttach(control, kTieModes, 0));
    EXPECT_FALSE(monitorPath().has_value());
    EXPECT_EQ(sim::displays().size(), 1u);
}

TEST_F(MonitorTargetTie, ALaggingPreferenceShowsAfterItsReads)
{
    sim::lagPreferredModes(2);
    ASSERT_TRUE(iddAttach(control, kTieModes, 1));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    // A new target shows the driver's first mode until then.
    EXPECT_EQ(preferred(*path), std::pair(1584, 1184));
    EXPECT_EQ(preferred(*path), std::pair(1584, 1184));
    EXPECT_EQ(preferred(*path), std::pair(1184, 1584));

    ASSERT_TRUE(iddAttach(control, kTieModes, 2));
    EXPECT_EQ(preferred(*path), std::pair(1184, 1584));
    EXPECT_EQ(preferred(*path), std::pair(1184, 1584));
    EXPECT_EQ(preferred(*path), std::pair(2560, 1600));
}

TEST_F(MonitorTargetTie, RefusedClonesStillExtend)
{
    sim::refuseMonitorClones();
    ASSERT_TRUE(iddAttach(control, kTieModes, 0));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    EXPECT_FALSE(makeMirrored(*path));
    EXPECT_EQ(displayArrangement(*path), DisplayArrangement::Separate);
    ASSERT_TRUE(detachVirtualDisplay(*path));
    EXPECT_TRUE(makeExtended(*path));
    EXPECT_EQ(displayArrangement(*path), DisplayArrangement::Separate);
}

TEST_F(MonitorTargetTie, AFixedScaleTakesTheRecordAndStays)
{
    sim::fixMonitorScales();
    ASSERT_TRUE(iddAttach(control, kTieModes, 2));
    const std::optional<DisplayPath> path = monitorPath();
    ASSERT_TRUE(path.has_value());
    ASSERT_TRUE(makeExtended(*path));
    const UINT dpi = sim::displays().back().dpi;
    EXPECT_TRUE(setDisplayScale(*path, 150));
    EXPECT_EQ(sim::displays().back().dpi, dpi);
}

} // namespace
} // namespace Vonari
