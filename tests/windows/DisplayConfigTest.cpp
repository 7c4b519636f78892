/*
 * Runs the display lookups against simulated machines and compares the answers with expected ones.
 * A table pairs sets of displays with a Readings value: for each row the simulation is emptied and
 * filled, read() makes the calls and keeps the answers, and the test compares them member by
 * member. The tests after it cover exact device path matching, preferred modes, injected call
 * failures, a display detached midway and a configuration that changes between calls. The state
 * lives in the simulation, so displays must be added and failures armed before the call under
 * test.
 */
#include "windows/DisplayConfig.h"

#include "windows/DisplayMachines.h"
#include "windows/DisplayTopology.h"

#include <sim/DisplayConfig.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

// Ties the members by reference so that two paths compare as tuples; the result must not outlive
// the path it was made from.
auto fields(const DisplayPath& path)
{
    return std::tie(path.adapterLuid, path.targetId, path.sourceId, path.gdiName);
}

// What the lookups and readings answer on one machine.
struct Readings
{
    bool virtualFound = false;
    DisplayPath virtualPath;
    DisplayArrangement arrangement = DisplayArrangement::NotOnDesktop;
    DisplayPath primary;
    DisplayPath panel;
    uint64_t allDisplays = 0;     // countDesktopDisplays(0)
    uint64_t withoutVirtual = 0;  // countDesktopDisplays of the virtual display's adapter
    WideString desktopName;       // desktopDeviceName of the virtual display
    int desktopWidth = 0;         // readDesktopMode of the virtual display; 0 when it fails
    int desktopHeight = 0;
};

// Of the calls that fill an argument, only the virtual lookup has its result kept. For the others
// an empty path or a zero size tells that nothing was found, so the rows also require them to
// leave the defaults in place in that case.
Readings read()
{
    Readings readings;
    readings.virtualFound = findVirtualPath(kVirtualLuid, kVirtualTarget, readings.virtualPath);
    readings.arrangement = displayArrangement(virtualPath());
    findPrimaryPath(readings.primary);
    findPanelPath(readings.panel);
    readings.allDisplays = countDesktopDisplays(0);
    readings.withoutVirtual = countDesktopDisplays(kVirtualLuid);
    readings.desktopName = desktopDeviceName(virtualPath());
    readDesktopMode(virtualPath(), readings.desktopWidth, readings.desktopHeight);
    return readings;
}

// Builds the packed value expected from countDesktopDisplays: displays on the desktop in the low
// 32 bits, those plugged in in the high 32 bits, so counts(2, 1) is 0x100000002. The rows leave a
// readable panel out of the high half, and a virtual display that is off out of both.
constexpr uint64_t counts(uint64_t onDesktop, uint64_t pluggedIn)
{
    return onDesktop | pluggedIn << 32;
}

const DisplayPath kPanel{kGpuLuid, kPanelTarget, 0, u"\\\\.\\DISPLAY1"};
// Source ids count per adapter, so this display and the panel can both have source 0.
const DisplayPath kVirtualOnDesktop{kVirtualLuid, kVirtualTarget, 0, u"\\\\.\\DISPLAY3"};
const DisplayPath kVirtualOff{kVirtualLuid, kVirtualTarget, 0, u""};

struct Machine
{
    const char* name;
    std::vector<sim::Display> displays;
    Readings expected;
};

sim::Display primaryVirtual()
{
    sim::Display display = virtualDisplay(true, 0, 2560, 1600);
    display.primary = true;
    return display;
}

// The rows copy the path constants above, which must stay defined first because globals in one
// file are initialised in order. Arrangement follows the origins: beside a panel at (0,0), a
// virtual display at x 0 is Mirrored and one at x 1920 is Separate. Passing the virtual adapter
// takes its display out of both halves, so counts(2, 1) drops to counts(1, 0) while it mirrors the
// panel. The last row's empty braces stand for the defaults of Readings.
const Machine kMachines[] = {
    {"a laptop's panel alone",
     {panel()},
     {false, {}, DisplayArrangement::NotOnDesktop, kPanel, kPanel, counts(1, 0), counts(1, 0), {},
      0, 0}},
    {"the panel with an extended external display",
     {panel(), external(1920), virtualDisplay()},
     {true, kVirtualOff, DisplayArrangement::NotOnDesktop, kPanel, kPanel, counts(2, 1),
      counts(2, 1), {}, 0, 0}},
    {"the virtual display mirroring the panel",
     {panel(), virtualDisplay(true, 0)},
     {true, kVirtualOnDesktop, DisplayArrangement::Mirrored, kPanel, kPanel, counts(2, 1),
      counts(1, 0), u"\\\\.\\DISPLAY3", 1920, 1080}},
    {"the virtual display beside the panel",
     {panel(), virtualDisplay(true, 1920, 2560, 1600)},
     {true, kVirtualOnDesktop, DisplayArrangement::Separate, kPanel, kPanel, counts(2, 1),
      counts(1, 0), u"\\\\.\\DISPLAY3", 2560, 1600}},
    // The primary display, yet not mirrored: nothing else is at (0,0). The panel is off, and
    // is found all the same, without a GDI name.
    {"the virtual display alone at (0,0) with the panel off",
     {panel(false), primaryVirtual()},
     {true, kVirtualOnDesktop, DisplayArrangement::Separate, kVirtualOnDesktop,
      {kGpuLuid, kPanelTarget, 0, u""}, counts(1, 1), counts(0, 0), u"\\\\.\\DISPLAY3", 2560,
      1600}},
    // An empty desktop has no modes at all; its paths are found all the same.
    {"the panel and the virtual display both off",
     {panel(false), virtualDisplay()},
     {true, kVirtualOff, DisplayArrangement::NotOnDesktop, {}, {kGpuLuid, kPanelTarget, 0, u""},
      counts(0, 0), counts(0, 0), {}, 0, 0}},
    {"no display at all", {}, {}},
};

TEST(DisplayConfig, LookupsAndReadingsFollowTheMachine)
{
    for (const Machine& machine : kMachines) {
        SCOPED_TRACE(machine.name);
        // All rows share one test, so without this the displays of earlier rows would pile up.
        sim::reset();
        for (const sim::Display& display : machine.displays)
            sim::addDisplay(display);
        const Readings got = read();
        const Readings& want = machine.expected;
        EXPECT_EQ(got.virtualFound, want.virtualFound);
        EXPECT_EQ(fields(got.virtualPath), fields(want.virtualPath));
        EXPECT_EQ(got.arrangement, want.arrangement);
        EXPECT_EQ(fields(got.primary), fields(want.primary));
        EXPECT_EQ(fields(got.panel), fields(want.panel));
        EXPECT_EQ(got.allDisplays, want.allDisplays);
        EXPECT_EQ(got.withoutVirtual, want.withoutVirtual);
        EXPECT_EQ(got.desktopName, want.desktopName);
        EXPECT_EQ(got.desktopWidth, want.desktopWidth);
        EXPECT_EQ(got.desktopHeight, want.desktopHeight);
        // A path is active exactly when its display is on the desktop, whether mirrored or
        // separate.
        EXPECT_EQ(isPathActive(virtualPath()), want.arrangement != DisplayArrangement::NotOnDesktop);
    }
}

TEST(DisplayConfig, MonitorsAreFoundByTheirExactDevicePath)
{
    sim::addDisplay(panel());
    sim::addDisplay(external(1920));
    DisplayPath found;
    ASSERT_TRUE(findMonitorPath(kExternalMonitorPath, found));
    // The panel holds source 0 of the same adapter, so the external display has source 1.
    EXPECT_EQ(fields(found), fields(DisplayPath{kGpuLuid, kExternalTarget, 1, u"\\\\.\\DISPLAY2"}));
    EXPECT_EQ(monitorDevicePath(found), kExternalMonitorPath);
    WideString shorter = kExternalMonitorPath;
    // One character less leaves a true prefix of the path, which a lookup by prefix would accept.
    shorter.pop_back();
    EXPECT_FALSE(findMonitorPath(shorter, found));
    EXPECT_FALSE(findMonitorPath(u"", found));
}

TEST(DisplayConfig, AnUnreadableTargetNameCountsAsPluggedIn)
{
    sim::addDisplay(panel());
    EXPECT_EQ(countDesktopDisplays(0), counts(1, 0));
    // The panel stays out of the high half as long as its target name can be read. With that read
    // failing once it can't be told from an external display, and the count goes from counts(1, 0)
    // to counts(1, 1).
    sim::failNext("DisplayConfigGetDeviceInfo", ERROR_GEN_FAILURE);
    EXPECT_EQ(countDesktopDisplays(0), counts(1, 1));
}

TEST(DisplayConfig, PreferredModeIsTheTargets)
{
    sim::addDisplay(panel());
    sim::addDisplay(virtualDisplay(true, 1920));
    int width = 0;
    int height = 0;
    ASSERT_TRUE(preferredMode(virtualPath(), width, height));
    // The display runs at 1920x1080 on the desktop, so 2560x1600 can only come from the target's
    // preferred mode.
    EXPECT_EQ(std::tie(width, height), std::make_tuple(2560, 1600));
    EXPECT_FALSE(preferredMode({kGpuLuid, 0x999, 0, {}}, width, height));
}

TEST(DisplayConfig, TheAttachedFlagFollowsTheDisplayDevices)
{
    sim::addDisplay(panel());
    sim::addDisplay(virtualDisplay(true, 1920));
    EXPECT_TRUE(isAttachedToDesktop(u"\\\\.\\DISPLAY3"));
    // The device keeps its name and stays in the simulation, so the answer has to come from its
    // flag and not from whether the name is known.
    sim::changeDisplay(u"\\\\.\\DISPLAY3", [](sim::Display& display) { display.attached = false; });
    EXPECT_FALSE(isAttachedToDesktop(u"\\\\.\\DISPLAY3"));
    EXPECT_FALSE(isAttachedToDesktop(u"\\\\.\\DISPLAY9"));
    EXPECT_FALSE(isAttachedToDesktop(u""));
}

// Each query that finds the configuration grown since its sizes asks again, eight calls in all.
TEST(DisplayConfig, AQueryOutrunByChangesGivesUpAtTheEighthCall)
{
    sim::addDisplay(panel());
    DisplayPaths paths;
    DisplayModes modes;
    // Seven calls find the configuration changed and the eighth succeeds, the last one allowed.
    // With eight changes, below, that call fails too and the query gives up.
    sim::changeDisplaysBeforeQueries(7);
    ASSERT_TRUE(queryDisplayConfig(kActivePathsQuery, paths, modes));
    EXPECT_EQ(paths.size(), 1u);
    EXPECT_EQ(modes.size(), 3u); // source, target and desktop image
    sim::changeDisplaysBeforeQueries(8);
    EXPECT_FALSE(queryDisplayConfig(kActivePathsQuery, paths, modes));
    // This failure hits one call, so a retry would succeed; the expected false shows that an error
    // other than outgrown buffers ends the query at once.
    sim::failNext("QueryDisplayConfig", ERROR_GEN_FAILURE);
    EXPECT_FALSE(queryDisplayConfig(kActivePathsQuery, paths, modes));
    // A failed query reads as no display.
    sim::failNext("GetDisplayConfigBufferSizes", ERROR_GEN_FAILURE);
    EXPECT_FALSE(isPathActive({kGpuLuid, kPanelTarget, 0, {}}));
}

} // namespace
} // namespace Vonari
