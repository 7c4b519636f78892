/*
 * Exercises the Windows display configuration calls against a simulated machine whose desktop is
 * built from sim::Display entries. A test places displays, reads them back as paths and modes,
 * often edits those arrays, hands them to SetDisplayConfig and then checks the outcome in
 * sim::displays(). The simulated machine is state shared by all these calls, so the loops that run
 * several cases reset it before placing displays again. Refusals are checked as closely as
 * successes, both for the error code and, where a layout was submitted, for the desktop staying as
 * it was.
 */
#include <sim/DisplayConfig.h>
#include <sim/Displays.h>
#include <sim/Machine.h>
#include <winerror.h>
#include <winuser.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace Vonari {
namespace {

// A panel at the origin and a monitor to its right, both on adapter 0x1000, targets 0x1101 and
// 0x1102 with sources 0 and 1 (the defaults by place).
void addTwoDisplays()
{
    sim::Display panel;
    panel.primary = true;
    sim::addDisplay(panel);
    sim::Display right;
    // The place, 1920, puts this display's left edge away from the origin, so tests can tell the
    // two source modes apart by position alone.
    right.x = 1920;
    right.width = 2560;
    right.height = 1440;
    sim::addDisplay(right);
}

struct Query
{
    LONG result = ERROR_SUCCESS;
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

// Asks for the buffer sizes first and then fills arrays of that size. A failure in the first call
// returns early with both arrays empty; a failure in the second is left in result, so callers
// assert on result before using the arrays.
Query query(UINT32 flags)
{
    Query got;
    UINT32 pathCount = 0;
    UINT32 modeCount = 0;
    got.result = GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount);
    if (got.result != ERROR_SUCCESS)
        return got;
    got.paths.resize(pathCount);
    got.modes.resize(modeCount);
    got.result = QueryDisplayConfig(flags, &pathCount, got.paths.data(), &modeCount,
                                    got.modes.data(), nullptr);
    // QueryDisplayConfig writes back how many entries it filled, which may be fewer than were
    // allotted; trimming makes size() the real count that the tests compare.
    got.paths.resize(pathCount);
    got.modes.resize(modeCount);
    return got;
}

// With the virtual-mode flag the index fields are split into 16-bit halves: the source holds a
// clone group and a source mode index, the target a desktop image index and a target mode index.
constexpr UINT32 kAllPaths = QDC_ALL_PATHS | QDC_VIRTUAL_MODE_AWARE;
// SDC_ALLOW_CHANGES is what lets paths come without modes; the same call without it is one of the
// refused rows below.
constexpr UINT32 kSuppliedPaths = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG |
                                  SDC_ALLOW_CHANGES | SDC_VIRTUAL_MODE_AWARE;

TEST(DisplayConfig, PathsAndModesAreViewsOfTheDisplays)
{
    addTwoDisplays();
    sim::Display off;
    off.attached = false;
    sim::addDisplay(off);
    const Query all = query(kAllPaths);
    ASSERT_EQ(all.result, ERROR_SUCCESS);
    ASSERT_EQ(all.paths.size(), 3u);
    ASSERT_EQ(all.modes.size(), 6u); // source, target and desktop image of each active path
    const DISPLAYCONFIG_PATH_INFO& right = all.paths[1];
    EXPECT_EQ(right.flags, UINT32(DISPLAYCONFIG_PATH_ACTIVE | DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE));
    EXPECT_EQ(right.targetInfo.id, 0x1102u);
    EXPECT_EQ(right.sourceInfo.id, 1u);
    EXPECT_EQ(right.sourceInfo.cloneGroupId, 1u);
    const DISPLAYCONFIG_MODE_INFO& source = all.modes[right.sourceInfo.sourceModeInfoIdx];
    EXPECT_EQ(source.infoType, DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE);
    EXPECT_EQ(source.sourceMode.position.x, 1920);
    EXPECT_EQ(source.sourceMode.width, 2560u);
    EXPECT_EQ(all.modes[right.targetInfo.targetModeInfoIdx].infoType,
              DISPLAYCONFIG_MODE_INFO_TYPE_TARGET);
    EXPECT_EQ(all.modes[right.targetInfo.desktopModeInfoIdx].desktopImageInfo.PathSourceSize.y,
              1440);
    EXPECT_EQ(all.paths[2].flags, UINT32(DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE));
    // Read as one 32-bit value, so both packed halves, clone group and source mode index, must be
    // invalid for the inactive path.
    EXPECT_EQ(all.paths[2].sourceInfo.modeInfoIdx, DISPLAYCONFIG_PATH_MODE_IDX_INVALID);
    // Without the packing the indices are plain and there are no desktop images.
    const Query plain = query(QDC_ONLY_ACTIVE_PATHS);
    ASSERT_EQ(plain.paths.size(), 2u);
    EXPECT_EQ(plain.modes.size(), 4u);
    // Each active path brings two modes here, source then target, so path 0 uses entries 0 and 1
    // and path 1 uses 2 and 3.
    EXPECT_EQ(plain.paths[1].sourceInfo.modeInfoIdx, 2u);
    EXPECT_EQ(plain.paths[1].targetInfo.modeInfoIdx, 3u);
}

TEST(DisplayConfig, QueriesRefuseWhatWindowsRefuses)
{
    addTwoDisplays();
    // Room for one path while two are active, with enough modes for both, so the path count alone
    // causes the refusal.
    UINT32 pathCount = 1;
    UINT32 modeCount = 6;
    DISPLAYCONFIG_PATH_INFO paths[2]{};
    DISPLAYCONFIG_MODE_INFO modes[6]{};
    EXPECT_EQ(QueryDisplayConfig(kAllPaths, &pathCount, paths, &modeCount, modes, nullptr),
              ERROR_INSUFFICIENT_BUFFER);
    pathCount = 2;
    // QDC_ALL_PATHS and QDC_ONLY_ACTIVE_PATHS exclude each other; a query must name just one of
    // them.
    EXPECT_EQ(QueryDisplayConfig(QDC_ALL_PATHS | QDC_ONLY_ACTIVE_PATHS, &pathCount, paths,
                                 &modeCount, modes, nullptr),
              ERROR_INVALID_PARAMETER);
    // A topology pointer belongs only with QDC_DATABASE_CURRENT; with other query kinds it has to
    // be null.
    DISPLAYCONFIG_TOPOLOGY_ID topology{};
    EXPECT_EQ(QueryDisplayConfig(kAllPaths, &pathCount, paths, &modeCount, modes, &topology),
              ERROR_INVALID_PARAMETER);
    // Makes one query fail as if the displays had changed after the buffers were sized. The
    // identical call after it succeeds, which is the case a caller's retry loop has to handle.
    sim::changeDisplaysBeforeQueries(1);
    EXPECT_EQ(QueryDisplayConfig(kAllPaths, &pathCount, paths, &modeCount, modes, nullptr),
              ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(QueryDisplayConfig(kAllPaths, &pathCount, paths, &modeCount, modes, nullptr),
              ERROR_SUCCESS);
}

struct Refused
{
    const char* name;
    UINT32 flags;
    // Whether the queried paths are passed; if false the call gets a count of zero and a null
    // pointer. The modes field works the same way.
    bool paths;
    bool modes;
    LONG result;
};

// Combinations Windows documents as invalid, and those the machine does not model.
const Refused kRefused[] = {
    {"neither apply nor validate", SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_ALLOW_CHANGES, true,
     false, ERROR_INVALID_PARAMETER},
    {"apply and validate", SDC_APPLY | SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG, true, true,
     ERROR_INVALID_PARAMETER},
    {"two ways of giving the configuration",
     SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_TOPOLOGY_SUPPLIED, true, false,
     ERROR_INVALID_PARAMETER},
    {"supplied configuration without paths", SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG, false,
     false, ERROR_INVALID_PARAMETER},
    {"supplied topology without paths",
     SDC_APPLY | SDC_TOPOLOGY_SUPPLIED | SDC_ALLOW_PATH_ORDER_CHANGES, false, false,
     ERROR_INVALID_PARAMETER},
    {"supplied topology with modes", SDC_APPLY | SDC_TOPOLOGY_SUPPLIED, true, true,
     ERROR_INVALID_PARAMETER},
    {"path order changes without a supplied topology",
     SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_ALLOW_PATH_ORDER_CHANGES, true, true,
     ERROR_INVALID_PARAMETER},
    {"changes allowed to a supplied topology",
     SDC_APPLY | SDC_TOPOLOGY_SUPPLIED | SDC_ALLOW_CHANGES, true, false, ERROR_INVALID_PARAMETER},
    {"paths without modes, no changes allowed",
     SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_VIRTUAL_MODE_AWARE, true, false,
     ERROR_INVALID_PARAMETER},
    {"virtual-mode paths without the flag", SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG, true,
     true, ERROR_INVALID_PARAMETER},
    {"a database topology with paths", SDC_APPLY | SDC_TOPOLOGY_EXTEND, true, false,
     ERROR_INVALID_PARAMETER},
    {"a database topology (not modelled)", SDC_APPLY | SDC_TOPOLOGY_EXTEND, false, false,
     ERROR_NOT_SUPPORTED},
};

TEST(DisplayConfig, SetDisplayConfigRefusesWhatWindowsRefuses)
{
    for (const Refused& refused : kRefused) {
        SCOPED_TRACE(refused.name);
        // Every row starts from the same two displays; without the reset they would pile up from
        // row to row.
        sim::reset();
        addTwoDisplays();
        Query now = query(kAllPaths);
        ASSERT_EQ(now.result, ERROR_SUCCESS);
        EXPECT_EQ(SetDisplayConfig(refused.paths ? UINT32(now.paths.size()) : 0,
                                   refused.paths ? now.paths.data() : nullptr,
                                   refused.modes ? UINT32(now.modes.size()) : 0,
                                   refused.modes ? now.modes.data() : nullptr, refused.flags),
                  refused.result);
        // A refused call must leave the desktop alone, so the second display is still where it was
        // placed.
        EXPECT_EQ(sim::displays()[1].x, 1920);
    }
}

TEST(DisplayConfig, SuppliedModesMustBelongToTheirPaths)
{
    addTwoDisplays();
    Query now = query(kAllPaths);
    const UINT32 flags = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_VIRTUAL_MODE_AWARE;
    // A source mode of the other path's, and a desktop image cut from another size.
    Query swapped = now;
    // Swaps the whole packed field, so path 0 now points at the source mode carrying path 1's
    // source id, and the other way round.
    std::swap(swapped.paths[0].sourceInfo.modeInfoIdx, swapped.paths[1].sourceInfo.modeInfoIdx);
    EXPECT_EQ(SetDisplayConfig(2, swapped.paths.data(), 6, swapped.modes.data(), flags),
              ERROR_INVALID_PARAMETER);
    Query resized = now;
    // Only the source mode shrinks; the path's desktop image still records the earlier source
    // size, and the two no longer agree.
    resized.modes[resized.paths[0].sourceInfo.sourceModeInfoIdx].sourceMode.width = 1280;
    EXPECT_EQ(SetDisplayConfig(2, resized.paths.data(), 6, resized.modes.data(), flags),
              ERROR_INVALID_PARAMETER);
    // Clears the target mode and desktop image indices together. With no desktop image left to
    // contradict the new width, the same source mode is accepted, even without SDC_ALLOW_CHANGES.
    resized.paths[0].targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    EXPECT_EQ(SetDisplayConfig(2, resized.paths.data(), 6, resized.modes.data(), flags),
              ERROR_SUCCESS);
    EXPECT_EQ(sim::displays()[0].width, 1280u);
    // Validating changes nothing.
    EXPECT_EQ(SetDisplayConfig(2, now.paths.data(), 6, now.modes.data(),
                               SDC_VALIDATE | SDC_USE_SUPPLIED_DISPLAY_CONFIG |
                                   SDC_VIRTUAL_MODE_AWARE),
              ERROR_SUCCESS);
    // The validated arrays in now still hold the layout from before the resize, so a width of 1280
    // shows that they were checked but not applied.
    EXPECT_EQ(sim::displays()[0].width, 1280u);
}

// Without modes, one clone group shares one source mode of its first path's preferred mode;
// the group of the primary display sits at (0,0), the others beside it; targets left out leave
// the desktop, and the display devices follow.
TEST(DisplayConfig, PathsWithoutModesAreLaidOutAsWindowsDoes)
{
    addTwoDisplays();
    sim::Display third;
    third.x = -1280;
    third.width = 1280;
    third.height = 1024;
    // The preferred mode differs from the current 1280 by 1024, so the checks can tell which of
    // the two a layout without modes picks.
    third.preferredWidth = 1600;
    third.preferredHeight = 900;
    sim::addDisplay(third);
    Query now = query(kAllPaths);
    ASSERT_EQ(now.paths.size(), 3u);
    for (DISPLAYCONFIG_PATH_INFO& path : now.paths) {
        // Only the mode index half is cleared, because the other half holds the clone group that
        // the layout is built from.
        path.sourceInfo.sourceModeInfoIdx = DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID;
        path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
    }
    // The third display clones the second; the first is left out.
    now.paths[0].flags &= ~UINT32(DISPLAYCONFIG_PATH_ACTIVE);
    // An equal group number is what joins the two paths; 5 matches none of the source ids in use.
    now.paths[1].sourceInfo.cloneGroupId = 5;
    now.paths[2].sourceInfo.cloneGroupId = 5;
    int applied = 0;
    // The counter lives across both layouts below, so it reads 1 after the first and 2 after the
    // second.
    sim::afterDisplayConfigApplied([&] { ++applied; });
    ASSERT_EQ(SetDisplayConfig(3, now.paths.data(), 0, nullptr, kSuppliedPaths), ERROR_SUCCESS);
    EXPECT_EQ(applied, 1);
    const std::vector<sim::Display> displays = sim::displays();
    EXPECT_FALSE(displays[0].attached);
    for (const sim::Display& display : {displays[1], displays[2]}) {
        EXPECT_TRUE(display.attached);
        EXPECT_EQ(display.x, 0);
        // The second display's path comes first in the group, so its 2560 by 1440 wins over the
        // third display's preferred 1600 by 900.
        EXPECT_EQ(display.width, 2560u);
        EXPECT_EQ(display.height, 1440u);
    }
    // The panel was primary and has left the desktop, so the role passes to a display that
    // remains.
    EXPECT_TRUE(displays[1].primary);
    DISPLAY_DEVICEW device{};
    device.cb = sizeof device;
    ASSERT_TRUE(EnumDisplayDevicesW(nullptr, 0, &device, 0));
    // Device 0 is still listed, but without the attached and primary bits.
    EXPECT_EQ(device.StateFlags, 0u);

    // Two groups: the one holding the primary display at the origin, the other beside it.
    now = query(kAllPaths);
    for (DISPLAYCONFIG_PATH_INFO& path : now.paths) {
        path.flags |= DISPLAYCONFIG_PATH_ACTIVE;
        path.sourceInfo.sourceModeInfoIdx = DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID;
        path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
        // Chosen by target id, so the grouping does not depend on the order in which the query
        // returns the paths. The second display is alone in group 1; the panel and the third
        // display share group 0.
        path.sourceInfo.cloneGroupId = path.targetInfo.id == 0x1102 ? 1 : 0;
    }
    ASSERT_EQ(SetDisplayConfig(3, now.paths.data(), 0, nullptr, kSuppliedPaths), ERROR_SUCCESS);
    const std::vector<sim::Display> after = sim::displays();
    EXPECT_EQ(after[1].x, 0);
    EXPECT_TRUE(after[1].primary);
    // The primary group spans 0 to 2560, so the other group starts at 2560, and both its members
    // report that same place.
    EXPECT_EQ(after[0].x, 2560);
    EXPECT_EQ(after[2].x, 2560);
    EXPECT_EQ(after[0].width, 1600u); // the third display's preferred mode, its group's first
    EXPECT_EQ(applied, 2);
}

TEST(DisplayConfig, ScaleRangesFollowTheDesktopSize)
{
    struct Size
    {
        DWORD width;
        DWORD height;
        INT32 minimum; // relative to the recommended step
        INT32 maximum;
    };
    // Limits count steps along 100, 125, 150, 175, 200, 225, 250, 300 and 350 %. For 2560 by 1600,
    // 125 % is step 0, so 100 % is -1 and 250 % is 5.
    const Size kSizes[] = {
        {1280, 800, 0, 1},    // 100 % recommended, up to 125 %
        {1920, 1080, 0, 3},   // 100 %, up to 175 %
        {2560, 1600, -1, 5},  // 125 %, up to 250 %
        {3840, 2160, -4, 4},  // 200 %, up to 350 %
    };
    // The header has to come first: the call receives only its address and writes the three values
    // behind it.
    struct Reading
    {
        DISPLAYCONFIG_DEVICE_INFO_HEADER header;
        INT32 minimum;
        INT32 current;
        INT32 maximum;
    };
    for (const Size& size : kSizes) {
        SCOPED_TRACE(size.height);
        sim::reset();
        sim::Display display;
        display.width = size.width;
        display.height = size.height;
        // 144 dpi is 150 % of the usual 96.
        display.dpi = 144;
        sim::addDisplay(display);
        Reading reading{};
        // The value is not among the named constants of the enumeration, hence the cast and the
        // reply layout declared in this test.
        reading.header.type = DISPLAYCONFIG_DEVICE_INFO_TYPE(-3);
        // The size covers the whole structure, not just the header, so that there is room for the
        // values.
        reading.header.size = sizeof reading;
        reading.header.adapterId = {0x1000, 0};
        // This request addresses a source, here the first display's source 0, not a target id such
        // as 0x1101.
        reading.header.id = 0;
        ASSERT_EQ(DisplayConfigGetDeviceInfo(&reading.header), ERROR_SUCCESS);
        EXPECT_EQ(reading.minimum, size.minimum);
        EXPECT_EQ(reading.maximum, size.maximum);
        // The minimum is 100 % in every row, and 150 % lies two steps above it. At 1280 by 800 the
        // current step is therefore 2 although the maximum is 1: the current scale is not clamped
        // to the range.
        EXPECT_EQ(reading.current - reading.minimum, 2); // 150 %
    }
}

TEST(DisplayConfig, AnotherProgramMayRearrangeTheDesktop)
{
    addTwoDisplays();
    // At -2560 the 2560 wide monitor ends exactly at the panel's left edge. The display is found
    // by its device name, and an unknown name throws.
    sim::changeDisplay(u"\\\\.\\DISPLAY2", [](sim::Display& display) { display.x = -2560; });
    EXPECT_EQ(sim::displays()[1].x, -2560);
    EXPECT_THROW(sim::changeDisplay(u"\\\\.\\DISPLAY9", [](sim::Display&) {}),
                 std::invalid_argument);
    sim::Display clash;
    // The panel already holds target 0x1101, and target ids must be unique among the displays.
    clash.targetId = 0x1101;
    EXPECT_THROW(sim::addDisplay(clash), std::invalid_argument);
}

} // namespace
} // namespace Vonari
