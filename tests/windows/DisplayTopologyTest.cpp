/*
 * Checks the functions that put the virtual display on the desktop and take it off: extending,
 * mirroring, detaching, setting its mode, and saving and restoring the whole layout. Tests add
 * simulated displays, make a change through a DisplayPath and read the layout back with desktop().
 * Failures are injected by naming the Windows call that is to fail, and the log is captured to see
 * what is reported. A layout must be captured successfully before it can be restored.
 */
#include "windows/DisplayTopology.h"

#include "support/LogCapture.h"
#include "windows/DisplayMachines.h"

#include <sim/DisplayConfig.h>
#include <sim/Machine.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace Vonari {
namespace {

// Where a display sits on the desktop, as the display devices show it.
struct Place
{
    std::u16string name;
    bool attached;
    bool primary;
    LONG x;
    LONG y;
    DWORD width;
    DWORD height;

    // Compares every member, so one EXPECT_EQ on two vectors checks names, flags, positions and
    // sizes together.
    bool operator==(const Place&) const = default;
};

// GoogleTest finds this overload by the argument's namespace and uses it when a comparison fails,
// printing for example "on 1920x1080 at 0,0 primary" after the name. Narrowing char16_t to char is
// enough for the ASCII device names used here.
void PrintTo(const Place& place, std::ostream* out)
{
    *out << std::string(place.name.begin(), place.name.end()) << (place.attached ? " on " : " off ")
         << place.width << "x" << place.height << " at " << place.x << "," << place.y
         << (place.primary ? " primary" : "");
}

// The places are copies, so a layout kept from before a change can be compared with the one after
// it.
std::vector<Place> desktop()
{
    std::vector<Place> places;
    for (const sim::Display& display : sim::displays())
        places.push_back({display.deviceName, display.attached, display.primary, display.x,
                          display.y, display.width, display.height});
    return places;
}

// desktop() lists displays in the order given here, and the expected vectors must follow it.
void addDisplays(const std::vector<sim::Display>& displays)
{
    for (const sim::Display& display : displays)
        sim::addDisplay(display);
}

constexpr char16_t kPanelName[] = u"\\\\.\\DISPLAY1";
constexpr char16_t kExternalName[] = u"\\\\.\\DISPLAY2";
constexpr char16_t kVirtual[] = u"\\\\.\\DISPLAY3";

TEST(DisplayTopology, ExtendingPlacesTheDisplayBesideInItsPreferredMode)
{
    addDisplays({panel(), virtualDisplay()});
    ASSERT_TRUE(makeExtended(virtualPath()));
    // The panel ends at x = 1920, so the new display starts there, in its preferred 2560 x 1600
    // instead of the 1920 x 1080 it was added with.
    EXPECT_EQ(desktop(), (std::vector<Place>{{kPanelName, true, true, 0, 0, 1920, 1080},
                                             {kVirtual, true, false, 1920, 0, 2560, 1600}}));
    EXPECT_EQ(displayArrangement(virtualPath()), DisplayArrangement::Separate);
    // No display has this target; extending an unknown display fails, whereas detaching one
    // succeeds.
    EXPECT_FALSE(makeExtended({kGpuLuid, 0x999, 0, {}}));
}

TEST(DisplayTopology, MirroringJoinsTheDisplayAtTheOrigin)
{
    // The external display spans x = -2560 to 0 and is added first, so the display to mirror has
    // to be found by its place at the origin and not by its place in the list.
    addDisplays({external(-2560), panel(), virtualDisplay()});
    ASSERT_TRUE(makeMirrored(virtualPath()));
    EXPECT_EQ(displayArrangement(virtualPath()), DisplayArrangement::Mirrored);
    // The clone group takes the preferred mode of its first path; the external display is
    // laid out afresh beside it.
    EXPECT_EQ(desktop(), (std::vector<Place>{{kExternalName, true, false, 1920, 0, 2560, 1440},
                                             {kPanelName, true, true, 0, 0, 1920, 1080},
                                             {kVirtual, true, false, 0, 0, 1920, 1080}}));
}

TEST(DisplayTopology, MirroringNeedsADisplayAtTheOrigin)
{
    // With the panel off the desktop, nothing attached sits at the origin to be cloned.
    addDisplays({panel(false), virtualDisplay()});
    EXPECT_FALSE(makeMirrored(virtualPath()));
    EXPECT_FALSE(desktop()[1].attached);
}

TEST(DisplayTopology, DetachingTakesTheDisplayOffTheDesktop)
{
    addDisplays({panel(), virtualDisplay(true, 1920)});
    ASSERT_TRUE(detachVirtualDisplay(virtualPath()));
    // A detached display still lists its last position and size; only its attached flag changes.
    EXPECT_EQ(desktop(), (std::vector<Place>{{kPanelName, true, true, 0, 0, 1920, 1080},
                                             {kVirtual, false, false, 1920, 0, 1920, 1080}}));
    EXPECT_EQ(displayArrangement(virtualPath()), DisplayArrangement::NotOnDesktop);
    // A display that is not there is as good as detached; a configuration that cannot be read
    // says nothing.
    EXPECT_TRUE(detachVirtualDisplay({kGpuLuid, 0x999, 0, {}}));
    sim::failNext("QueryDisplayConfig", ERROR_GEN_FAILURE);
    EXPECT_FALSE(detachVirtualDisplay(virtualPath()));
}

TEST(DisplayTopology, ApplyingReportsWhatWindowsRefuses)
{
    addDisplays({panel(), virtualDisplay()});
    sim::failNext("SetDisplayConfig", ERROR_GEN_FAILURE);
    LogCapture console;
    EXPECT_FALSE(makeExtended(virtualPath()));
    // 31 is ERROR_GEN_FAILURE, the code injected above.
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{"SetDisplayConfig failed: 31"});
    // The injected failure went to the call above, so this false comes from the empty path and
    // mode lists.
    EXPECT_FALSE(applyDisplayConfig({}, {}, nullptr, 0));
}

TEST(DisplayTopology, ADesktopModeChangesEveryClone)
{
    // Both the panel and the virtual display sit at x = 0, which makes them clones of one another.
    addDisplays({panel(), virtualDisplay(true, 0), external(1920)});
    ASSERT_TRUE(setDesktopMode(virtualPath(), 1280, 720, true));
    // The external display keeps x = 1920 although the panel now ends at 1280.
    EXPECT_EQ(desktop(), (std::vector<Place>{{kPanelName, true, true, 0, 0, 1280, 720},
                                             {kVirtual, true, false, 0, 0, 1280, 720},
                                             {kExternalName, true, false, 1920, 0, 2560, 1440}}));
}

TEST(DisplayTopology, AFailedDesktopModeIsReportedOnlyWhenAsked)
{
    addDisplays({panel(), virtualDisplay(true, 1920)});
    // Two calls have to fail, the silent one and the reported one, so a failure of just the next
    // call would not do.
    sim::failEvery("SetDisplayConfig", ERROR_GEN_FAILURE);
    LogCapture console;
    EXPECT_FALSE(setDesktopMode(virtualPath(), 1280, 720, false));
    EXPECT_TRUE(console.lines(LogStream::error).empty());
    EXPECT_FALSE(setDesktopMode(virtualPath(), 1280, 720, true));
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{
                  "cannot set 1280x720 on the virtual display's desktop: 31"});
    // Off the desktop there is no mode to set.
    sim::reset();
    addDisplays({panel(), virtualDisplay()});
    EXPECT_FALSE(setDesktopMode(virtualPath(), 1280, 720, true));
}

TEST(DisplayTopology, ARestoredTopologyIsTheCapturedOne)
{
    // Mirroring lays the external display out afresh, so its x of -2560 comes back only if the
    // saved positions are used.
    addDisplays({panel(), external(-2560, 2560, 1440), virtualDisplay(true, 1920, 2560, 1600)});
    const std::vector<Place> before = desktop();
    SavedTopology saved;
    ASSERT_TRUE(captureTopology(saved));
    EXPECT_EQ(saved.pathCount, 3u);
    ASSERT_TRUE(detachVirtualDisplay(virtualPath()));
    ASSERT_TRUE(makeMirrored(virtualPath()));
    // Guards the test itself: had the layout not changed, the last comparison would pass without a
    // restore.
    ASSERT_NE(desktop(), before);
    ASSERT_TRUE(restoreTopology(saved));
    EXPECT_EQ(desktop(), before);
}

TEST(DisplayTopology, ATopologyWithoutActivePathsIsNotRestored)
{
    addDisplays({panel(false), virtualDisplay()});
    SavedTopology saved;
    EXPECT_FALSE(captureTopology(saved));
    EXPECT_FALSE(saved.valid);
    // Counts the configurations applied, so that restoring an empty capture is seen to leave the
    // desktop alone.
    int applied = 0;
    sim::afterDisplayConfigApplied([&] { ++applied; });
    LogCapture console;
    EXPECT_FALSE(restoreTopology(saved));
    EXPECT_EQ(applied, 0);
    EXPECT_TRUE(console.lines(LogStream::error).empty());
}

// The fallback supplies no paths with SDC_TOPOLOGY_SUPPLIED, which Windows refuses, so a failed
// restore ends false.
TEST(DisplayTopology, AFailedRestoreFallsBackAndAnswersTheFallback)
{
    addDisplays({panel(), virtualDisplay(true, 1920)});
    SavedTopology saved;
    ASSERT_TRUE(captureTopology(saved));
    const std::vector<Place> before = desktop();
    // One failure hits the attempt with the saved paths, which puts 31 in the message; the false
    // returned is the answer to the second attempt.
    sim::failNext("SetDisplayConfig", ERROR_GEN_FAILURE);
    LogCapture console;
    EXPECT_FALSE(restoreTopology(saved));
    EXPECT_EQ(console.lines(LogStream::error),
              std::vector<std::string>{
                  "restoring saved topology failed (31); falling back to the remembered one"});
    EXPECT_EQ(desktop(), before);
}

TEST(DisplayTopology, CloneGroupsNumberTheSourcesOfActivePaths)
{
    addDisplays({panel(), external(1920), virtualDisplay()});
    DisplayPaths paths;
    DisplayModes modes;
    ASSERT_TRUE(queryDisplayConfig(kAllPathsQuery, paths, modes));
    // The query covers inactive paths too, but the virtual display is off the desktop and gets no
    // entry. The panel and the external display show different areas, hence two groups.
    const CloneGroups expected = {{{kGpuLuid, 0}, 0}, {{kGpuLuid, 1}, 1}};
    EXPECT_EQ(cloneGroupsBySource(paths), expected);
}

// The user mirrors the panel onto a monitor of another adapter: the two sources share a clone
// group, and the desktop re-applied around the virtual display keeps them together.
TEST(DisplayTopology, AUsersMirrorAcrossTwoAdaptersStaysOneCloneGroup)
{
    constexpr uint64_t kDockLuid = 0x3000;
    // The same origin and size as the panel make this its mirror. A display at x = 0 is also
    // marked primary by external(), which is undone below so that the panel stays the only
    // primary.
    sim::Display docked = external(0, 1920, 1080);
    docked.adapterLuid = kDockLuid;
    docked.sourceId = 0;
    docked.primary = false;
    addDisplays({panel(), docked, virtualDisplay()});
    DisplayPaths paths;
    DisplayModes modes;
    ASSERT_TRUE(queryDisplayConfig(kAllPathsQuery, paths, modes));
    // The key pairs adapter with source, because source 0 exists on both adapters; the shared
    // value 0 is the clone group.
    const CloneGroups expected = {{{kGpuLuid, 0}, 0}, {{kDockLuid, 0}, 0}};
    EXPECT_EQ(cloneGroupsBySource(paths), expected);

    ASSERT_TRUE(makeExtended(virtualPath()));
    EXPECT_EQ(desktop(), (std::vector<Place>{{kPanelName, true, true, 0, 0, 1920, 1080},
                                             {kExternalName, true, false, 0, 0, 1920, 1080},
                                             {kVirtual, true, false, 1920, 0, 2560, 1600}}));
}

} // namespace
} // namespace Vonari
