// The display configuration calls of user32, each a view of the one list of displays: see
// <sim/DisplayConfig.h> for what they model.

#include "DisplayModel.h"
#include "Failures.h"
#include "MonitorTargets.h"
#include "WindowBroadcasts.h"

#include <sim/DisplayConfig.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <stdexcept>
#include <tuple>

namespace {

using Displays = std::vector<compat::ModelDisplay>;

// The scale records, which Windows documents no name for: the steps relative to the
// recommended one.
constexpr INT32 kGetScaleType = -3;
// Both record types are negative, so code that compares a header's type with them casts it to
// INT32 first.
constexpr INT32 kSetScaleType = -4;

// Laid over the caller's own buffer, so field order and size are part of the contract. All three
// steps count from the recommended scale, which is 0.
struct ScaleReading
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    // Zero or below: minus the index of the recommended step. Adding that index back, by
    // subtracting minimum, turns a relative step into an index of kScaleSteps.
    INT32 minimum;
    INT32 current;
    INT32 maximum;
};

// The same header with one step, relative to the recommended scale as in ScaleReading.
struct ScaleRequest
{
    DISPLAYCONFIG_DEVICE_INFO_HEADER header;
    INT32 wanted;
};

// The header takes 20 bytes; three INT32 fields make 32 and one makes 24. Callers must put exactly
// these sizes in header.size, so padding or an added field would make their requests fail.
static_assert(sizeof(ScaleReading) == 32 && sizeof(ScaleRequest) == 24);

// In percent, and ascending: the loops below keep the last step that matches, which is the largest
// only in this order.
constexpr std::array<UINT32, 12> kScaleSteps = {100, 125, 150, 175, 200, 225,
                                                250, 300, 350, 400, 450, 500};
// The smallest desktop a scale step may leave, and the height the recommended one aims at.
constexpr UINT32 kLeastScaledWidth = 1024;
constexpr UINT32 kLeastScaledHeight = 600;
constexpr UINT32 kRecommendedHeight = 1080;
constexpr UINT32 kDefaultDpi = 96;
constexpr UINT32 kRefreshHz = 60;

// Answers an index into kScaleSteps, not a percentage. For 1920x1080 and a least desktop of
// 1024x600, 175 percent leaves 1097x617 and 200 leaves 960x540, so the answer is 3. When even 100
// percent leaves too little the answer is still 0, and a width of 0 switches the width test off.
int largestStepLeaving(const sim::Display& display, UINT32 width, UINT32 height)
{
    int found = 0;
    for (int i = 0; i < int(kScaleSteps.size()); ++i)
        if (display.width * 100 / kScaleSteps[i] >= width &&
            display.height * 100 / kScaleSteps[i] >= height)
            found = i;
    return found;
}

// Turns the display's size and dpi into steps around the recommended one. For 3840x2160 the
// largest step is 350 percent (index 8) and the recommended one 200 percent (index 4), so the
// range is -4 to 4; at 144 dpi the scale is 150 percent (index 2) and current is -2. The header is
// left zeroed.
ScaleReading scaleOf(const sim::Display& display)
{
    const int largest = largestStepLeaving(display, kLeastScaledWidth, kLeastScaledHeight);
    // The recommended step looks at height alone, so a tall narrow display needs the cap:
    // 1080x1920 would get 175 percent by height, but its width allows no more than 100.
    const int recommended =
        std::min(largest, largestStepLeaving(display, 0, kRecommendedHeight));
    // A dpi between two steps counts as the lower one, and one below 96 as the first step. The
    // steps are multiples of 25, so a dpi set from a step reads back as that same step.
    const UINT32 percent = display.dpi * 100 / kDefaultDpi;
    int current = 0;
    for (int i = 0; i < int(kScaleSteps.size()); ++i)
        if (kScaleSteps[i] <= percent)
            current = i;
    ScaleReading reading{};
    reading.minimum = -recommended;
    reading.current = current - recommended;
    reading.maximum = largest - recommended;
    return reading;
}

// The inverse of luidOf. The high half is widened to 64 bits before the shift, because shifting a
// 32-bit value by 32 places is undefined.
uint64_t luidValue(LUID luid)
{
    return uint64_t(luid.LowPart) | uint64_t(uint32_t(luid.HighPart)) << 32;
}

LUID luidOf(uint64_t value)
{
    return LUID{DWORD(value), LONG(uint32_t(value >> 32))};
}

// Ids are compared together with the adapter, since an id alone does not name a target. An empty
// targetId equals no number, so a display without one is never matched.
bool isTarget(const sim::Display& display, LUID adapter, UINT32 id)
{
    return display.adapterLuid == luidValue(adapter) && display.targetId == id;
}

bool isSource(const sim::Display& display, LUID adapter, UINT32 id)
{
    return display.adapterLuid == luidValue(adapter) && display.sourceId == id;
}

// Works for a const or a changeable list, and the pointer it answers is const or not to match. It
// points into the list itself, so it must not outlive the read or change callback that handed the
// list over. The first match wins; no match gives null.
template <typename Entries, typename Match>
auto* findDisplay(Entries& all, Match match)
{
    const auto found = std::ranges::find_if(
        all, [&](const compat::ModelDisplay& entry) { return match(entry.display); });
    return found == all.end() ? nullptr : &found->display;
}

// Describes a signal without blanking: total size equals active size, and the rates follow from
// that. 1920x1080 at 60 Hz gives 64800 lines and 124416000 pixels a second.
DISPLAYCONFIG_TARGET_MODE targetModeOf(UINT32 width, UINT32 height)
{
    DISPLAYCONFIG_TARGET_MODE mode{};
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO& signal = mode.targetVideoSignalInfo;
    signal.activeSize = {width, height};
    signal.totalSize = {width, height};
    signal.vSyncFreq = {kRefreshHz, 1};
    signal.hSyncFreq = {kRefreshHz * height, 1};
    // The first factor is widened so that the whole product is computed in 64 bits.
    signal.pixelRate = UINT64(kRefreshHz) * width * height;
    signal.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
    return mode;
}

// Paths refer to modes by index, so modes may be appended but not reordered or removed once a path
// has been filled in.
struct Configuration
{
    std::vector<DISPLAYCONFIG_PATH_INFO> paths;
    std::vector<DISPLAYCONFIG_MODE_INFO> modes;
};

DISPLAYCONFIG_MODE_INFO modeHeader(DISPLAYCONFIG_MODE_INFO_TYPE type, UINT32 id,
                                   const sim::Display& display)
{
    DISPLAYCONFIG_MODE_INFO mode{};
    mode.infoType = type;
    mode.id = id;
    mode.adapterId = luidOf(display.adapterLuid);
    return mode;
}

// The modes of an active path, added to the configuration; answers the two mode index fields.
std::pair<UINT32, UINT32> addModes(const sim::Display& display, UINT32 cloneGroup,
                                   bool virtualAware, std::vector<DISPLAYCONFIG_MODE_INFO>& modes)
{
    // Taken before the push, the size is the index the new mode will have.
    const UINT32 source = UINT32(modes.size());
    DISPLAYCONFIG_MODE_INFO mode =
        modeHeader(DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE, *display.sourceId, display);
    mode.sourceMode = {display.width, display.height, DISPLAYCONFIG_PIXELFORMAT_32BPP,
                       {display.x, display.y}};
    modes.push_back(mode);
    const UINT32 target = UINT32(modes.size());
    mode = modeHeader(DISPLAYCONFIG_MODE_INFO_TYPE_TARGET, *display.targetId, display);
    mode.targetMode = targetModeOf(display.width, display.height);
    modes.push_back(mode);
    // Callers without the virtual mode flag get two modes a path and plain 32-bit indexes.
    if (!virtualAware)
        return {source, target};
    const UINT32 desktop = UINT32(modes.size());
    mode = modeHeader(DISPLAYCONFIG_MODE_INFO_TYPE_DESKTOP_IMAGE, *display.targetId, display);
    const LONG width = LONG(display.width);
    const LONG height = LONG(display.height);
    // The desktop image covers the whole source: region and clip are both the full size, so
    // nothing is cropped or scaled.
    mode.desktopImageInfo = {{width, height}, {0, 0, width, height}, {0, 0, width, height}};
    modes.push_back(mode);
    // Virtual-mode-aware paths split each index field into two 16-bit halves. For the second
    // display of an extended desktop the modes are 3, 4 and 5 and the clone group is 1, giving
    // 0x00030001 for the source and 0x00040005 for the target.
    return {source << 16 | cloneGroup, target << 16 | desktop};
}

// The configuration as a query with these flags finds it: the active paths in the list's order,
// then (for all paths) the inactive ones.
Configuration configurationOf(const Displays& all, UINT32 flags)
{
    const bool virtualAware = (flags & QDC_VIRTUAL_MODE_AWARE) != 0;
    Configuration found;
    // The position's index in this list is its group number: displays at (0,0), (0,0) and (1920,0)
    // get groups 0, 0 and 1.
    std::vector<POINTL> groupPlaces; // a clone group per source position
    // Two passes over the list put active paths first, whatever order the displays are in.
    for (const bool active : {true, false}) {
        if (!active && (flags & QDC_ALL_PATHS) == 0)
            break;
        for (const compat::ModelDisplay& entry : all) {
            const sim::Display& display = entry.display;
            if (display.attached != active)
                continue;
            DISPLAYCONFIG_PATH_INFO path{};
            path.sourceInfo.adapterId = luidOf(display.adapterLuid);
            // Both ids are read without a test, so each display that reaches this point must have
            // a source id and a target id.
            path.sourceInfo.id = *display.sourceId;
            // Inactive paths keep this value. All its bits are set, so it also reads as invalid
            // when split into 16-bit halves.
            path.sourceInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
            path.targetInfo.adapterId = luidOf(display.adapterLuid);
            path.targetInfo.id = *display.targetId;
            path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
            path.targetInfo.outputTechnology =
                DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY(display.outputTechnology);
            path.targetInfo.rotation = DISPLAYCONFIG_ROTATION_IDENTITY;
            path.targetInfo.scaling = DISPLAYCONFIG_SCALING_IDENTITY;
            path.targetInfo.refreshRate = {kRefreshHz, 1};
            path.targetInfo.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
            path.targetInfo.targetAvailable = display.monitor ? TRUE : FALSE;
            path.flags = virtualAware ? DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE : 0;
            if (active) {
                const auto place = std::ranges::find_if(groupPlaces, [&](POINTL at) {
                    return at.x == display.x && at.y == display.y;
                });
                // The group number has to be computed before the push below, which may move the
                // vector's storage and leave the iterator dangling. For a new position it equals
                // the old size, which is the index the push fills.
                const UINT32 group = UINT32(place - groupPlaces.begin());
                if (place == groupPlaces.end())
                    groupPlaces.push_back({display.x, display.y});
                // Assigns both index fields from the one pair; the modes are appended in the same
                // order as their paths.
                std::tie(path.sourceInfo.modeInfoIdx, path.targetInfo.modeInfoIdx) =
                    addModes(display, group, virtualAware, found.modes);
                path.flags |= DISPLAYCONFIG_PATH_ACTIVE;
            }
            found.paths.push_back(path);
        }
    }
    return found;
}

// After the virtual mode flag is masked off, the rest must be exactly one query kind: 0 is
// refused, and so are two kinds together.
LONG queryFlagsError(UINT32 flags)
{
    const UINT32 kind = flags & ~UINT32(QDC_VIRTUAL_MODE_AWARE);
    if (kind == QDC_DATABASE_CURRENT)
        return ERROR_NOT_SUPPORTED;
    return kind == QDC_ALL_PATHS || kind == QDC_ONLY_ACTIVE_PATHS ? ERROR_SUCCESS
                                                                   : ERROR_INVALID_PARAMETER;
}

// Checks what can be judged without the list of displays, so SetDisplayConfig can refuse a
// malformed call before it touches the model. groupPaths relies on the pointers and counts
// agreeing here.
LONG setFlagsError(UINT32 pathCount, const DISPLAYCONFIG_PATH_INFO* paths, UINT32 modeCount,
                   const DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags)
{
    constexpr UINT32 kKnown = 0x3FFF | SDC_VIRTUAL_MODE_AWARE;
    // SDC_USE_DATABASE_CURRENT is the union of the four topology flags, so any one of them sets
    // this.
    const bool topology = (flags & SDC_USE_DATABASE_CURRENT) != 0;
    const bool topologySupplied = (flags & SDC_TOPOLOGY_SUPPLIED) != 0;
    const bool useSupplied = (flags & SDC_USE_SUPPLIED_DISPLAY_CONFIG) != 0;
    const bool apply = (flags & SDC_APPLY) != 0;
    const bool validate = (flags & SDC_VALIDATE) != 0;
    // Exactly one of apply and validate must be given, and exactly one of the three sources for
    // the configuration. An array pointer must be null just when its count is zero.
    if ((flags & ~kKnown) != 0 || apply == validate ||
        int(topology) + int(topologySupplied) + int(useSupplied) != 1 ||
        (pathCount == 0) != (paths == nullptr) || (modeCount == 0) != (modes == nullptr))
        return ERROR_INVALID_PARAMETER;
    // These options modify one particular source of the configuration and are refused with the
    // others.
    if (((flags & (SDC_ALLOW_CHANGES | SDC_SAVE_TO_DATABASE)) != 0 && !useSupplied) ||
        ((flags & SDC_ALLOW_PATH_ORDER_CHANGES) != 0 && !topologySupplied))
        return ERROR_INVALID_PARAMETER;
    // A well-formed request for a stored topology gets a different error from one that wrongly
    // brings arrays along.
    if (topology)
        return pathCount == 0 && modeCount == 0 ? ERROR_NOT_SUPPORTED : ERROR_INVALID_PARAMETER;
    // Both remaining sources need paths; a supplied topology must come without modes.
    if (pathCount == 0 || (topologySupplied && modeCount != 0))
        return ERROR_INVALID_PARAMETER;
    return ERROR_SUCCESS;
}

// The place and size the paths of one clone group share.
struct Group
{
    // A clone group id when the call is virtual-mode-aware, otherwise a number made up for each
    // path.
    UINT32 key;
    // Borrowed pointers into the model's list, valid only inside the change callback that built
    // the group.
    std::vector<sim::Display*> members;
    // Empty when no path of the group supplied a source mode; placeGroups then fills it in, and
    // applyGroups needs it filled.
    std::optional<DISPLAYCONFIG_SOURCE_MODE> mode;
};

// The supplied mode at a path's index, when it is of the kind and belongs to the path.
const DISPLAYCONFIG_MODE_INFO* suppliedMode(UINT32 index, UINT32 none,
                                            DISPLAYCONFIG_MODE_INFO_TYPE type, UINT32 id,
                                            LUID adapter, UINT32 modeCount,
                                            const DISPLAYCONFIG_MODE_INFO* modes, bool& valid)
{
    // Null has two meanings: a path that names no mode leaves valid alone, while a wrong index
    // clears it. It is never set back to true, so one flag can collect the result of several
    // calls.
    if (index == none)
        return nullptr;
    // The range test must come first, as it guards the array reads after it, also when modes is
    // null and the count is 0.
    if (index >= modeCount || modes[index].infoType != type || modes[index].id != id ||
        luidValue(modes[index].adapterId) != luidValue(adapter)) {
        valid = false;
        return nullptr;
    }
    return &modes[index];
}

// Groups the supplied active paths, checking them and the modes they name; nothing when
// Windows refuses them.
std::optional<std::vector<Group>> groupPaths(Displays& all, UINT32 pathCount,
                                             const DISPLAYCONFIG_PATH_INFO* paths,
                                             UINT32 modeCount,
                                             const DISPLAYCONFIG_MODE_INFO* modes, UINT32 flags)
{
    const bool virtualAware = (flags & SDC_VIRTUAL_MODE_AWARE) != 0;
    // With either flag a path may leave out its source mode, and placeGroups picks one; without
    // them the path is refused.
    const bool modesMayChange = (flags & (SDC_ALLOW_CHANGES | SDC_TOPOLOGY_SUPPLIED)) != 0;
    std::vector<Group> groups;
    std::vector<const sim::Display*> seen;
    for (const DISPLAYCONFIG_PATH_INFO& path : std::span(paths, pathCount)) {
        // Inactive paths are skipped unchecked. A display with no active path is detached when the
        // configuration is applied.
        if ((path.flags & DISPLAYCONFIG_PATH_ACTIVE) == 0)
            continue;
        sim::Display* display = findDisplay(all, [&](const sim::Display& d) {
            return isTarget(d, path.targetInfo.adapterId, path.targetInfo.id);
        });
        // Refuses an unknown target, a target named twice, a source that is not the display's own,
        // and a path marked for virtual modes in a call that is not.
        if (display == nullptr || std::ranges::count(seen, display) != 0 ||
            !isSource(*display, path.sourceInfo.adapterId, path.sourceInfo.id) ||
            (!virtualAware && (path.flags & DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE) != 0))
            return std::nullopt;
        seen.push_back(display);
        bool valid = true;
        // The index fields are unions: the same bits are either one 32-bit index or two 16-bit
        // halves, and the call's flag decides which. The value for no mode differs in width
        // accordingly.
        const UINT32 sourceIndex = virtualAware ? path.sourceInfo.sourceModeInfoIdx
                                                : path.sourceInfo.modeInfoIdx;
        const UINT32 targetIndex = virtualAware ? path.targetInfo.targetModeInfoIdx
                                                : path.targetInfo.modeInfoIdx;
        const UINT32 none = virtualAware ? DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID
                                         : DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
        const DISPLAYCONFIG_MODE_INFO* source =
            suppliedMode(sourceIndex, none, DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE, *display->sourceId,
                         path.sourceInfo.adapterId, modeCount, modes, valid);
        // Called for its effect on valid alone: a target mode is checked, but its contents are not
        // used.
        suppliedMode(targetIndex, none, DISPLAYCONFIG_MODE_INFO_TYPE_TARGET, *display->targetId,
                     path.targetInfo.adapterId, modeCount, modes, valid);
        const DISPLAYCONFIG_MODE_INFO* desktop =
            virtualAware ? suppliedMode(path.targetInfo.desktopModeInfoIdx,
                                        DISPLAYCONFIG_PATH_DESKTOP_IMAGE_IDX_INVALID,
                                        DISPLAYCONFIG_MODE_INFO_TYPE_DESKTOP_IMAGE,
                                        *display->targetId, path.targetInfo.adapterId, modeCount,
                                        modes, valid)
                         : nullptr;
        // A desktop image is cut from its source: it cannot be without one, nor of another size.
        if (desktop != nullptr &&
            (source == nullptr ||
             desktop->desktopImageInfo.PathSourceSize.x != LONG(source->sourceMode.width) ||
             desktop->desktopImageInfo.PathSourceSize.y != LONG(source->sourceMode.height)))
            valid = false;
        // Tested once all the modes have been looked up, so an error in any of them refuses the
        // whole configuration.
        if (!valid || (source == nullptr && !modesMayChange))
            return std::nullopt;
        // Without the virtual-mode-aware packing a clone group is a source; here each display
        // has its own.
        const UINT32 key = virtualAware ? UINT32(path.sourceInfo.cloneGroupId)
                                        : UINT32(0x10000 + groups.size());
        auto group = std::ranges::find(groups, key, &Group::key);
        // The insertion may move the vector's storage, so the iterator is taken from its result.
        if (group == groups.end())
            group = groups.insert(groups.end(), Group{key, {}, std::nullopt});
        group->members.push_back(display);
        // The first source mode supplied for a group serves all its members.
        if (source != nullptr && !group->mode)
            group->mode = source->sourceMode;
    }
    // With no active path there would be no display to make primary.
    if (groups.empty())
        return std::nullopt;
    return groups;
}

// An empty list of sizes means no restriction: any size counts as listed.
bool lists(const sim::Display& display, UINT32 width, UINT32 height)
{
    return display.listedSizes.empty() ||
           std::ranges::count(display.listedSizes, std::pair<DWORD, DWORD>{width, height}) != 0;
}

// Whether every display of the group lists the size.
bool allList(const Group& group, UINT32 width, UINT32 height)
{
    return std::ranges::all_of(group.members, [&](const sim::Display* display) {
        return lists(*display, width, height);
    });
}

// A group still without a mode is not at the origin, even if placeGroups will put it there later.
bool atOrigin(const Group& group)
{
    return group.mode && group.mode->position.x == 0 && group.mode->position.y == 0;
}

// Places the groups without a source mode: one at (0,0) unless a supplied one sits there (the
// one holding the present primary display, else the first), the others beside to the right,
// each at the first preferred mode of its members that all of them list. False when no source
// sits at (0,0) or a group has no such mode.
bool placeGroups(std::vector<Group>& groups)
{
    const auto unplaced = [](const Group& group) { return !group.mode; };
    // Tries the members' preferred sizes in order. If the first prefers 2560x1440 and the second
    // lists nothing above 1920x1080, the second's preferred size is used, provided the first lists
    // it too. The group is unchanged on failure.
    const auto place = [](Group& group, LONG x) {
        for (const sim::Display* member : group.members)
            if (allList(group, member->preferredWidth, member->preferredHeight)) {
                group.mode =
                    DISPLAYCONFIG_SOURCE_MODE{member->preferredWidth, member->preferredHeight,
                                              DISPLAYCONFIG_PIXELFORMAT_32BPP, {x, 0}};
                return true;
            }
        return false;
    };
    // The primary display sits at (0,0), so that place is filled before the others are lined up
    // beside it.
    if (std::ranges::none_of(groups, atOrigin)) {
        auto origin = std::ranges::find_if(groups, [&](const Group& group) {
            return unplaced(group) &&
                   std::ranges::any_of(group.members, [](const sim::Display* display) {
                       return display->primary && display->attached;
                   });
        });
        if (origin == groups.end())
            origin = std::ranges::find_if(groups, unplaced);
        // No group is left to move when every one came with a mode and none is at the origin:
        // supplied positions are not shifted.
        if (origin == groups.end() || !place(*origin, 0))
            return false;
    }
    for (Group& group : groups) {
        if (!unplaced(group))
            continue;
        // Measured afresh for each group, so those just placed count too: after a 1920 wide source
        // at x 0, a 1280 wide one goes to 1920 and the next to 3200. Starting from 0 keeps new
        // groups from landing at a negative x.
        LONG right = 0;
        for (const Group& placed : groups)
            if (placed.mode)
                right = std::max(right, placed.mode->position.x + LONG(placed.mode->width));
        if (!place(group, right))
            return false;
    }
    return true;
}

// A supplied source mode of a size that a display of its group does not list.
bool unlistedSize(const std::vector<Group>& groups)
{
    // Groups without a mode pass, as placeGroups chooses a listed size for them itself.
    return std::ranges::any_of(groups, [](const Group& group) {
        return group.mode && !allList(group, group.mode->width, group.mode->height);
    });
}

// A hosted monitor's target that the machine keeps out of clone groups (<sim/MonitorTargets.h>).
bool refusedClone(const std::vector<Group>& groups)
{
    // A group of one is not a clone, so such a target is still accepted by itself.
    return std::ranges::any_of(groups, [](const Group& group) {
        return group.members.size() > 1 &&
               std::ranges::any_of(group.members, [](const sim::Display* display) {
                   return compat::refusesClone(display->adapterLuid, *display->targetId);
               });
    });
}

// Needs groups that placeGroups has accepted: each has a mode and one is at (0,0). Mode and
// primary are read below without a test on the strength of that.
void applyGroups(Displays& all, const std::vector<Group>& groups)
{
    // Everything is detached first, so displays that no group names end up off. They keep their
    // old position and size.
    for (compat::ModelDisplay& entry : all) {
        entry.display.attached = false;
        entry.display.primary = false;
    }
    for (const Group& group : groups)
        for (sim::Display* display : group.members) {
            display->attached = true;
            display->x = group.mode->position.x;
            display->y = group.mode->position.y;
            display->width = group.mode->width;
            display->height = group.mode->height;
        }
    // The attached test matters because a detached display may still hold (0,0) from before. When
    // the group at the origin is a clone, its first display in list order becomes primary.
    sim::Display* primary = findDisplay(all, [](const sim::Display& display) {
        return display.attached && display.x == 0 && display.y == 0;
    });
    primary->primary = true;
}

// The header is the start of a larger record in the caller's buffer. Each case compares its size
// with the exact record before the cast, since the writes go past the header.
LONG readDeviceInfo(const Displays& all, DISPLAYCONFIG_DEVICE_INFO_HEADER& header)
{
    const auto bySource = [&](const sim::Display& d) {
        return isSource(d, header.adapterId, header.id);
    };
    const auto byTarget = [&](const sim::Display& d) {
        return isTarget(d, header.adapterId, header.id);
    };
    // The cast lets the negative scale type be a case beside the Windows constants.
    switch (INT32(header.type)) {
    case DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME: {
        const sim::Display* display = findDisplay(all, bySource);
        if (header.size != sizeof(DISPLAYCONFIG_SOURCE_DEVICE_NAME) || display == nullptr)
            return ERROR_INVALID_PARAMETER;
        auto& record = reinterpret_cast<DISPLAYCONFIG_SOURCE_DEVICE_NAME&>(header);
        compat::copyField(record.viewGdiDeviceName, display->deviceName);
        return ERROR_SUCCESS;
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME: {
        const sim::Display* display = findDisplay(all, byTarget);
        if (header.size != sizeof(DISPLAYCONFIG_TARGET_DEVICE_NAME) || display == nullptr)
            return ERROR_INVALID_PARAMETER;
        auto& record = reinterpret_cast<DISPLAYCONFIG_TARGET_DEVICE_NAME&>(header);
        // Bit 0 says the friendly name comes from the EDID. The bit that marks the EDID ids as
        // valid stays clear, in line with the zero ids below.
        record.flags.value = display->monitor ? 1 : 0;
        record.outputTechnology = DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY(display->outputTechnology);
        record.edidManufactureId = 0;
        record.edidProductCodeId = 0;
        record.connectorInstance = 0;
        compat::copyField(record.monitorFriendlyDeviceName, display->monitor.value_or(u""));
        compat::copyField(record.monitorDevicePath, display->monitorDevicePath);
        return ERROR_SUCCESS;
    }
    case DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE: {
        const sim::Display* display = findDisplay(all, byTarget);
        if (header.size != sizeof(DISPLAYCONFIG_TARGET_PREFERRED_MODE) || display == nullptr)
            return ERROR_INVALID_PARAMETER;
        auto& record = reinterpret_cast<DISPLAYCONFIG_TARGET_PREFERRED_MODE&>(header);
        // A size from laggingPreferredMode takes precedence; the display's own preferred size is
        // used when there is none.
        const auto [width, height] =
            compat::laggingPreferredMode(display->adapterLuid, *display->targetId)
                .value_or(compat::MonitorSize{display->preferredWidth, display->preferredHeight});
        record.width = width;
        record.height = height;
        record.targetMode = targetModeOf(width, height);
        return ERROR_SUCCESS;
    }
    case kGetScaleType: {
        const sim::Display* display = findDisplay(all, bySource);
        if (header.size != sizeof(ScaleReading) || display == nullptr)
            return ERROR_INVALID_PARAMETER;
        // Tested before attachment, so a display without scale records answers ERROR_NOT_SUPPORTED
        // whether it is attached or not.
        if (!display->scaleRecords)
            return ERROR_NOT_SUPPORTED;
        if (!display->attached)
            return ERROR_INVALID_PARAMETER;
        auto& record = reinterpret_cast<ScaleReading&>(header);
        const ScaleReading reading = scaleOf(*display);
        // Copied field by field, because assigning the whole reading would overwrite the caller's
        // header with zeros.
        record.minimum = reading.minimum;
        record.current = reading.current;
        record.maximum = reading.maximum;
        return ERROR_SUCCESS;
    }
    default:
        return ERROR_INVALID_PARAMETER;
    }
}

} // namespace

LONG WINAPI GetDisplayConfigBufferSizes(UINT32 flags, UINT32* numPathArrayElements,
                                        UINT32* numModeInfoArrayElements)
{
    // An injected failure comes before any argument check here and in the other calls below, so it
    // is returned even for bad arguments.
    if (const std::optional<DWORD> error = compat::injectedFailure("GetDisplayConfigBufferSizes"))
        return LONG(*error);
    if (numPathArrayElements == nullptr || numModeInfoArrayElements == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (const LONG error = queryFlagsError(flags); error != ERROR_SUCCESS)
        return error;
    // Builds the whole configuration just to count it, so the counts match a query with the same
    // flags. Two attached displays give 2 paths and 4 modes, or 6 modes when virtual-mode-aware.
    const Configuration now = compat::DisplayModel::instance().read(
        [&](const Displays& all) { return configurationOf(all, flags); });
    *numPathArrayElements = UINT32(now.paths.size());
    *numModeInfoArrayElements = UINT32(now.modes.size());
    return ERROR_SUCCESS;
}

LONG WINAPI QueryDisplayConfig(UINT32 flags, UINT32* numPathArrayElements,
                               DISPLAYCONFIG_PATH_INFO* pathArray,
                               UINT32* numModeInfoArrayElements,
                               DISPLAYCONFIG_MODE_INFO* modeInfoArray,
                               DISPLAYCONFIG_TOPOLOGY_ID* currentTopologyId)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("QueryDisplayConfig"))
        return LONG(*error);
    // A topology id is refused because no query kind supported here could fill it.
    if (numPathArrayElements == nullptr || pathArray == nullptr ||
        numModeInfoArrayElements == nullptr || modeInfoArray == nullptr ||
        currentTopologyId != nullptr)
        return ERROR_INVALID_PARAMETER;
    if (const LONG error = queryFlagsError(flags); error != ERROR_SUCCESS)
        return error;
    compat::DisplayModel& model = compat::DisplayModel::instance();
    // Reports a buffer that is too small whatever its size, as when displays change between sizing
    // and querying; callers are expected to ask for the sizes again.
    if (model.changedBeforeQuery())
        return ERROR_INSUFFICIENT_BUFFER;
    const Configuration now =
        model.read([&](const Displays& all) { return configurationOf(all, flags); });
    // On entry the counts are capacities. Both must suffice before anything is written, so on
    // failure the arrays and counts are as the caller left them.
    if (now.paths.size() > *numPathArrayElements || now.modes.size() > *numModeInfoArrayElements)
        return ERROR_INSUFFICIENT_BUFFER;
    std::ranges::copy(now.paths, pathArray);
    std::ranges::copy(now.modes, modeInfoArray);
    *numPathArrayElements = UINT32(now.paths.size());
    *numModeInfoArrayElements = UINT32(now.modes.size());
    return ERROR_SUCCESS;
}

LONG WINAPI SetDisplayConfig(UINT32 numPathArrayElements, DISPLAYCONFIG_PATH_INFO* pathArray,
                             UINT32 numModeInfoArrayElements,
                             DISPLAYCONFIG_MODE_INFO* modeInfoArray, UINT32 flags)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("SetDisplayConfig"))
        return LONG(*error);
    if (const LONG error = setFlagsError(numPathArrayElements, pathArray,
                                         numModeInfoArrayElements, modeInfoArray, flags);
        error != ERROR_SUCCESS)
        return error;
    compat::DisplayModel& model = compat::DisplayModel::instance();
    // The groups point into the list, so checking and applying happen in one callback. Validation
    // takes the same steps and skips just the last one.
    const LONG result = model.change([&](Displays& all) -> LONG {
        std::optional<std::vector<Group>> groups =
            groupPaths(all, numPathArrayElements, pathArray, numModeInfoArrayElements,
                       modeInfoArray, flags);
        // The order matters: supplied sizes are checked before placeGroups adds its own, and a
        // refused path list ends the test before the groups are dereferenced.
        if (!groups || unlistedSize(*groups) || !placeGroups(*groups))
            return ERROR_INVALID_PARAMETER;
        // An otherwise valid configuration fails here with its own error, for validation as well
        // as for applying.
        if (refusedClone(*groups))
            return ERROR_GEN_FAILURE;
        if ((flags & SDC_APPLY) != 0)
            applyGroups(all, *groups);
        return ERROR_SUCCESS;
    });
    // Done after the change callback has returned, so the new configuration is in place when the
    // broadcast goes out. A validation or a failed call announces nothing.
    if (result == ERROR_SUCCESS && (flags & SDC_APPLY) != 0) {
        compat::broadcastDisplayChange();
        model.applied();
    }
    return result;
}

LONG WINAPI DisplayConfigGetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* requestPacket)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("DisplayConfigGetDeviceInfo"))
        return LONG(*error);
    if (requestPacket == nullptr)
        return ERROR_INVALID_PARAMETER;
    return compat::DisplayModel::instance().read(
        [&](const Displays& all) { return readDeviceInfo(all, *requestPacket); });
}

LONG WINAPI DisplayConfigSetDeviceInfo(DISPLAYCONFIG_DEVICE_INFO_HEADER* setPacket)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("DisplayConfigSetDeviceInfo"))
        return LONG(*error);
    // The null test guards the reads after it, and the exact size must be established before the
    // packet is read as a ScaleRequest.
    if (setPacket == nullptr || INT32(setPacket->type) != kSetScaleType ||
        setPacket->size != sizeof(ScaleRequest))
        return ERROR_INVALID_PARAMETER;
    const INT32 wanted = reinterpret_cast<const ScaleRequest*>(setPacket)->wanted;
    return compat::DisplayModel::instance().change([&](Displays& all) -> LONG {
        sim::Display* display = findDisplay(all, [&](const sim::Display& d) {
            return isSource(d, setPacket->adapterId, setPacket->id);
        });
        if (display == nullptr)
            return ERROR_INVALID_PARAMETER;
        if (!display->scaleRecords)
            return ERROR_NOT_SUPPORTED;
        // The limits are those a reading reports, so any step between the reported minimum and
        // maximum is accepted while the display is attached.
        const ScaleReading range = scaleOf(*display);
        if (!display->attached || wanted < range.minimum || wanted > range.maximum)
            return ERROR_INVALID_PARAMETER;
        // Without scaleTakes the call still succeeds but the dpi stays as it was. Otherwise the
        // relative step becomes an index: on 3840x2160 the minimum is -4, so a wanted step of 1 is
        // index 5, 225 percent, and 216 dpi.
        if (display->scaleTakes)
            display->dpi = kScaleSteps[size_t(wanted - range.minimum)] * kDefaultDpi / 100;
        return ERROR_SUCCESS;
    });
}

namespace sim {

void changeDisplaysBeforeQueries(unsigned count)
{
    compat::DisplayModel::instance().changeBeforeQueries(count);
}

void afterDisplayConfigApplied(std::function<void()> hook)
{
    compat::DisplayModel::instance().setAfterApply(std::move(hook));
}

// Runs the given function on the display inside the model's change callback, so the reference must
// not be kept afterwards. An unknown name throws and nothing is broadcast.
void changeDisplay(std::u16string_view deviceName, const std::function<void(Display&)>& change)
{
    // The result is carried out of the callback so that the throw and the broadcast happen after
    // it has ended.
    const bool found = compat::DisplayModel::instance().change([&](Displays& all) {
        Display* display =
            findDisplay(all, [&](const Display& d) { return d.deviceName == deviceName; });
        if (display != nullptr)
            change(*display);
        return display != nullptr;
    });
    if (!found)
        throw std::invalid_argument("no display has that device name");
    // Sent whenever the display was found, even if the function altered nothing.
    compat::broadcastDisplayChange();
}

} // namespace sim
