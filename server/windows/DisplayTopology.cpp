/*
 * Layout changes share one route: query all paths, number the clone groups of the active ones,
 * mark or clear the display's path, and pass the result to applyDisplayConfig, which leaves modes
 * to Windows. Resizing a desktop instead edits the queried modes and applies them unchanged. The
 * display is matched by adapter and target id, while clone groups go by source, since several
 * targets can show one source. A topology must be captured with an active path before
 * restoreTopology will do anything.
 */
#include "windows/DisplayTopology.h"

#include "base/Log.h"

#include <winerror.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>

namespace Vonari {

namespace {

// Windows picks modes and positions for the supplied paths.
constexpr UINT32 kApplyPathsFlags = SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG |
                                    SDC_ALLOW_CHANGES | SDC_VIRTUAL_MODE_AWARE;
// Windows takes the supplied paths and modes as they are.
constexpr UINT32 kApplyModesFlags =
    SDC_APPLY | SDC_USE_SUPPLIED_DISPLAY_CONFIG | SDC_VIRTUAL_MODE_AWARE;
constexpr UINT32 kTopologyFallbackFlags =
    SDC_APPLY | SDC_TOPOLOGY_SUPPLIED | SDC_ALLOW_PATH_ORDER_CHANGES;

// Source ids are unique only within an adapter, so the adapter's LUID belongs in the key.
std::pair<uint64_t, uint32_t> sourceKey(const DISPLAYCONFIG_PATH_INFO& path)
{
    return {luidValue(path.sourceInfo.adapterId), path.sourceInfo.id};
}

bool isTarget(const DISPLAYCONFIG_PATH_INFO& path, const DisplayPath& display)
{
    return luidValue(path.targetInfo.adapterId) == display.adapterLuid &&
           path.targetInfo.id == display.targetId;
}

// The display's path in a fresh query with these flags; -1 when none or the query fails.
int queriedIndex(UINT32 flags, const DisplayPath& display, DisplayPaths& paths,
                 DisplayModes& modes)
{
    if (!queryDisplayConfig(flags, paths, modes))
        return -1;
    return findPathIndex(paths, display.adapterLuid, display.targetId);
}

// The display's active source mode in the active-paths query; null when there is none.
const DISPLAYCONFIG_MODE_INFO* activeSourceMode(const DisplayPath& display, DisplayPaths& paths,
                                                DisplayModes& modes, int& index)
{
    // The result points into the caller's modes and lasts while that vector is left alone. The
    // index is set even when null is returned, and is then -1 or names an inactive path.
    index = queriedIndex(kActivePathsQuery, display, paths, modes);
    if (index < 0 || !isActive(paths[size_t(index)]))
        return nullptr;
    return sourceModeOf(paths[size_t(index)], modes);
}

// Activates the display's path in the group that choose picks from the all-paths query and
// applies it; false when the path or a group is not found.
template <typename Choose>
bool activateInGroup(const DisplayPath& display, Choose choose)
{
    DisplayPaths paths;
    DisplayModes modes;
    const int index = queriedIndex(kAllPathsQuery, display, paths, modes);
    if (index < 0)
        return false;
    // Numbered before the display's path is marked active, so that a display inactive until now
    // adds no group of its own for choose to count.
    const CloneGroups groups = cloneGroupsBySource(paths);
    const std::optional<uint32_t> group = choose(paths, modes, groups);
    // Nothing has been applied yet, so giving up here leaves the desktop as it was.
    if (!group)
        return false;
    paths[size_t(index)].flags |= DISPLAYCONFIG_PATH_ACTIVE;
    return applyDisplayConfig(paths, groups, &display, *group);
}

} // namespace

// A display alone at (0,0) is Separate. With active paths at (0,0), (0,0) and (1920,0), the first
// two are Mirrored and the third is Separate.
DisplayArrangement displayArrangement(const DisplayPath& display)
{
    DisplayPaths paths;
    DisplayModes modes;
    int index = -1;
    if (activeSourceMode(display, paths, modes, index) == nullptr)
        return DisplayArrangement::NotOnDesktop;
    if (!sourceSitsAt(paths[size_t(index)], modes, {0, 0}))
        return DisplayArrangement::Separate;
    for (size_t i = 0; i < paths.size(); ++i)
        if (int(i) != index && isActive(paths[i]) && sourceSitsAt(paths[i], modes, {0, 0}))
            return DisplayArrangement::Mirrored;
    return DisplayArrangement::Separate;
}

bool readDesktopMode(const DisplayPath& display, int& width, int& height)
{
    DisplayPaths paths;
    DisplayModes modes;
    int index = -1;
    // On failure width and height keep the caller's values.
    const DISPLAYCONFIG_MODE_INFO* mode = activeSourceMode(display, paths, modes, index);
    if (mode == nullptr)
        return false;
    width = int(mode->sourceMode.width);
    height = int(mode->sourceMode.height);
    return true;
}

// Asks about the target itself and looks for no path, so it does not test whether the display is
// on the desktop. The outputs are written on success alone.
bool preferredMode(const DisplayPath& display, int& width, int& height)
{
    DISPLAYCONFIG_TARGET_PREFERRED_MODE mode{};
    mode.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_PREFERRED_MODE;
    mode.header.size = sizeof mode;
    mode.header.adapterId = luidOf(display.adapterLuid);
    mode.header.id = display.targetId;
    if (DisplayConfigGetDeviceInfo(&mode.header) != ERROR_SUCCESS)
        return false;
    width = int(mode.width);
    height = int(mode.height);
    return true;
}

CloneGroups cloneGroupsBySource(const DisplayPaths& paths)
{
    CloneGroups groups;
    // The queried clone groups: a user's mirror may join sources of two adapters.
    std::map<uint32_t, uint32_t> numberOfQueried;
    uint32_t next = 0;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        // Several active paths can share a source; the first one settles its number, and the rest
        // would add nothing.
        if (!isActive(path) || groups.contains(sourceKey(path)))
            continue;
        // The number offered is kept only if the queried group is new. Three sources in queried
        // groups 5, 2 and 5 get 0, 1 and 0: the third finds 5 already there and next stays 2.
        const auto [queried, isNew] =
            numberOfQueried.try_emplace(path.sourceInfo.cloneGroupId, next);
        if (isNew)
            ++next;
        groups.emplace(sourceKey(path), queried->second);
    }
    return groups;
}

// Inactive paths are left out of the array, and that omission is what takes them off the desktop.
// The caller therefore sets or clears the active flag beforehand and passes the other displays'
// paths along, or they would be dropped as well.
bool applyDisplayConfig(const DisplayPaths& paths, const CloneGroups& groups,
                        const DisplayPath* special, uint32_t specialGroup)
{
    DisplayPaths applied;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        if (!isActive(path))
            continue;
        DISPLAYCONFIG_PATH_INFO entry = path;
        const auto group = groups.find(sourceKey(path));
        // The special display is matched by target, not by source, so specialGroup wins even when
        // its source already has a number. Without a special display, a source missing from groups
        // falls to group 0.
        entry.sourceInfo.cloneGroupId = special != nullptr && isTarget(path, *special)
                                            ? specialGroup
                                            : (group == groups.end() ? 0 : group->second);
        // No mode array goes with the call, so indexes left from the query would point at nothing.
        // The source's clone group and mode index are two halves of one field, which is why both
        // are written.
        entry.sourceInfo.sourceModeInfoIdx = DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID;
        entry.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
        // Tells Windows to read the index fields in their split form, clone group included, as the
        // virtual-mode-aware flag of the call expects.
        entry.flags |= DISPLAYCONFIG_PATH_SUPPORT_VIRTUAL_MODE;
        applied.push_back(entry);
    }
    // Reached when the display being detached was the sole active one: the desktop is left alone
    // and the caller gets false.
    if (applied.empty())
        return false;
    const LONG result =
        SetDisplayConfig(UINT32(applied.size()), applied.data(), 0, nullptr, kApplyPathsFlags);
    if (result != ERROR_SUCCESS) {
        logError("SetDisplayConfig failed: %ld", long(result));
        return false;
    }
    return true;
}

bool detachVirtualDisplay(const DisplayPath& display)
{
    DisplayPaths paths;
    DisplayModes modes;
    // A configuration that cannot be read says nothing of whether the display is there.
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return false;
    const int index = findPathIndex(paths, display.adapterLuid, display.targetId);
    if (index < 0)
        return true;
    // Cleared before the groups are numbered, so that neither the numbering nor the applied array
    // includes this display.
    paths[size_t(index)].flags &= ~UINT32(DISPLAYCONFIG_PATH_ACTIVE);
    return applyDisplayConfig(paths, cloneGroupsBySource(paths), nullptr, 0);
}

bool makeExtended(const DisplayPath& display)
{
    return activateInGroup(display, [](const DisplayPaths&, const DisplayModes&,
                                       const CloneGroups& groups) -> std::optional<uint32_t> {
        // One past the highest number in use, so no other source shares it: groups 0, 0 and 1 give
        // 2, and no active path at all gives 0.
        uint32_t newGroup = 0;
        for (const auto& [source, group] : groups)
            newGroup = std::max(newGroup, group + 1);
        return newGroup;
    });
}

bool makeMirrored(const DisplayPath& display)
{
    return activateInGroup(display, [](const DisplayPaths& paths, const DisplayModes& modes,
                                       const CloneGroups& groups) -> std::optional<uint32_t> {
        // The first active path at the origin decides, in query order. With none there the result
        // is empty and activateInGroup returns false without applying anything.
        for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
            if (!isActive(path) || !sourceSitsAt(path, modes, {0, 0}))
                continue;
            const auto group = groups.find(sourceKey(path));
            if (group != groups.end())
                return group->second;
        }
        return std::nullopt;
    });
}

// Needs the display active with a source mode. The new size goes to every active source at the
// same position, since clones left at the old size would no longer match it.
bool setDesktopMode(const DisplayPath& display, int width, int height, bool reportFailure)
{
    DisplayPaths paths;
    DisplayModes modes;
    int index = -1;
    const DISPLAYCONFIG_MODE_INFO* own = activeSourceMode(display, paths, modes, index);
    if (own == nullptr)
        return false;
    const POINTL place = own->sourceMode.position;
    bool changed = false;
    for (DISPLAYCONFIG_PATH_INFO& path : paths) {
        if (!isActive(path) || !sourceSitsAt(path, modes, place))
            continue;
        // Edits the mode in the queried array, which the path goes on naming by index. The
        // position stays as it is, so the test against place still holds for later paths.
        DISPLAYCONFIG_SOURCE_MODE& mode = modes[path.sourceInfo.sourceModeInfoIdx].sourceMode;
        mode.width = UINT32(width);
        mode.height = UINT32(height);
        // The desktop image was cut from the old size: Windows derives both anew.
        path.targetInfo.modeInfoIdx = DISPLAYCONFIG_PATH_MODE_IDX_INVALID;
        changed = true;
    }
    if (!changed)
        return false;
    // Paths and modes go back together, because the paths' indexes refer to this modes array.
    const LONG result = SetDisplayConfig(UINT32(paths.size()), paths.data(), UINT32(modes.size()),
                                         modes.data(), kApplyModesFlags);
    if (result != ERROR_SUCCESS) {
        // Silences this failure alone; the earlier returns log nothing in either case.
        if (reportFailure)
            logError("cannot set %dx%d on the virtual display's desktop: %ld", width, height,
                     long(result));
        return false;
    }
    return true;
}

bool captureTopology(SavedTopology& saved)
{
    DisplayPaths paths;
    DisplayModes modes;
    // Emptied first, so that a failed query leaves an invalid topology and not an older one.
    saved = {};
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return false;
    std::ranges::copy_if(paths, std::back_inserter(saved.paths), isActive);
    // The modes are kept whole and in order though paths were dropped: the kept paths name them by
    // index, and removing an entry would shift the others.
    saved.modes = std::move(modes);
    saved.pathCount = uint32_t(saved.paths.size());
    saved.modeCount = uint32_t(saved.modes.size());
    saved.valid = !saved.paths.empty();
    return saved.valid;
}

bool restoreTopology(const SavedTopology& saved)
{
    if (!saved.valid)
        return false;
    // Copies, because SetDisplayConfig takes pointers it may write through while the saved
    // topology must stay usable for another restore.
    DisplayPaths paths = saved.paths;
    DisplayModes modes = saved.modes;
    const LONG result =
        SetDisplayConfig(saved.pathCount, paths.data(), saved.modeCount,
                         saved.modeCount == 0 ? nullptr : modes.data(), kApplyPathsFlags);
    if (result == ERROR_SUCCESS)
        return true;
    logError("restoring saved topology failed (%ld); falling back to the remembered one",
             long(result));
    return SetDisplayConfig(0, nullptr, 0, nullptr, kTopologyFallbackFlags) == ERROR_SUCCESS;
}

const char* arrangementWord(DisplayArrangement arrangement)
{
    switch (arrangement) {
    case DisplayArrangement::Mirrored:
        return "mirrored";
    case DisplayArrangement::Separate:
        return "a separate display";
    case DisplayArrangement::NotOnDesktop:
        break;
    }
    // Shared by NotOnDesktop and values outside the enumeration.
    return "not on the desktop";
}

} // namespace Vonari
