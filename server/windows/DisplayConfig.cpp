/*
 * Answers questions about single displays from the path and mode arrays of the Windows display
 * configuration. The lookups by target, by desktop position, by panel and by monitor each run a
 * query, pick one path and reduce it to a DisplayPath through identityOf. A path index or a mode
 * index means something only together with the arrays of the same query, so the helpers hand paths
 * and modes on as a pair. The desktop lookups go one step further and may answer with another path
 * that shows the same place.
 */
#include "windows/DisplayConfig.h"

#include <winerror.h>

#include <algorithm>

namespace Vonari {

namespace {

// A configuration that keeps changing between the size call and the query gives up after this.
constexpr int kQueryCalls = 8;

// The connector kinds taken for a built-in panel; a display on any other kind counts as plugged
// in.
constexpr DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY kInternalTechnologies[] = {
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_DISPLAYPORT_EMBEDDED,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_UDI_EMBEDDED,
    DISPLAYCONFIG_OUTPUT_TECHNOLOGY_INTERNAL,
};

bool isInternal(DISPLAYCONFIG_VIDEO_OUTPUT_TECHNOLOGY technology)
{
    return std::ranges::count(kInternalTechnologies, technology) != 0;
}

// The path's identity, with its source's GDI name while it is active.
DisplayPath identityOf(const DISPLAYCONFIG_PATH_INFO& path)
{
    DisplayPath display;
    display.adapterLuid = luidValue(path.targetInfo.adapterId);
    display.targetId = path.targetInfo.id;
    display.sourceId = path.sourceInfo.id;
    // An all-paths query also lists pairings of source and target that are possible but not in
    // use, so the source of an inactive path does not tell where the target shows.
    if (isActive(path))
        display.gdiName = sourceDeviceName(path);
    return display;
}

// The path to the display's target in a fresh all-paths query; -1 when none or the query fails.
int queriedPathIndex(const DisplayPath& display, DisplayPaths& paths, DisplayModes& modes)
{
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return -1;
    return findPathIndex(paths, display.adapterLuid, display.targetId);
}

} // namespace

uint64_t luidValue(LUID luid)
{
    // HighPart 1 and LowPart 5 give 0x100000005. luidOf splits the number back into the same two
    // halves, so adapters can be stored and compared as one integer.
    return uint64_t(luid.LowPart) | uint64_t(uint32_t(luid.HighPart)) << 32;
}

LUID luidOf(uint64_t value)
{
    return LUID{DWORD(value), LONG(uint32_t(value >> 32))};
}

bool queryDisplayConfig(UINT32 flags, DisplayPaths& paths, DisplayModes& modes)
{
    for (int call = 0; call < kQueryCalls; ++call) {
        UINT32 pathCount = 0;
        UINT32 modeCount = 0;
        if (GetDisplayConfigBufferSizes(flags, &pathCount, &modeCount) != ERROR_SUCCESS)
            return false;
        // The query refuses null arrays, and a desktop without a display has no modes.
        paths.assign(std::max(pathCount, UINT32(1)), DISPLAYCONFIG_PATH_INFO{});
        modes.assign(std::max(modeCount, UINT32(1)), DISPLAYCONFIG_MODE_INFO{});
        const LONG result = QueryDisplayConfig(flags, &pathCount, paths.data(), &modeCount,
                                               modes.data(), nullptr);
        if (result == ERROR_SUCCESS) {
            // The query writes back how many entries it filled, which can be fewer than were
            // allocated. Trimming drops the zeroed spares, which would otherwise pass for paths to
            // target 0 of adapter 0.
            paths.resize(pathCount);
            modes.resize(modeCount);
            return true;
        }
        // Only a buffer that became too short is worth another round, which asks for the sizes
        // again. After false the arrays may still hold blank entries, so callers must not read
        // them.
        if (result != ERROR_INSUFFICIENT_BUFFER)
            return false;
    }
    return false;
}

bool isActive(const DISPLAYCONFIG_PATH_INFO& path)
{
    return (path.flags & DISPLAYCONFIG_PATH_ACTIVE) != 0;
}

const DISPLAYCONFIG_MODE_INFO* sourceModeOf(const DISPLAYCONFIG_PATH_INFO& path,
                                            const DisplayModes& modes)
{
    // In the virtual-mode-aware packing this index is a 16-bit field, so its value for none is the
    // 16-bit constant tested below, not the 32-bit DISPLAYCONFIG_PATH_MODE_IDX_INVALID. The
    // pointer returned points into modes and lasts only as long as that array is left unchanged.
    const UINT32 index = path.sourceInfo.sourceModeInfoIdx;
    if (index == DISPLAYCONFIG_PATH_SOURCE_MODE_IDX_INVALID || index >= modes.size() ||
        modes[index].infoType != DISPLAYCONFIG_MODE_INFO_TYPE_SOURCE)
        return nullptr;
    return &modes[index];
}

bool sourceSitsAt(const DISPLAYCONFIG_PATH_INFO& path, const DisplayModes& modes, POINTL place)
{
    const DISPLAYCONFIG_MODE_INFO* mode = sourceModeOf(path, modes);
    return mode != nullptr && mode->sourceMode.position.x == place.x &&
           mode->sourceMode.position.y == place.y;
}

int findPathIndex(const DisplayPaths& paths, uint64_t adapterLuid, uint32_t targetId)
{
    // One target can appear in several paths, one for each source that could drive it. With
    // matches at 2 (inactive), 5 (inactive) and 7 (active) the answer is 7; without the active one
    // it is 2.
    int inactive = -1;
    for (size_t i = 0; i < paths.size(); ++i) {
        const DISPLAYCONFIG_PATH_TARGET_INFO& target = paths[i].targetInfo;
        if (luidValue(target.adapterId) != adapterLuid || target.id != targetId)
            continue;
        if (isActive(paths[i]))
            return int(i);
        if (inactive < 0)
            inactive = int(i);
    }
    return inactive;
}

// Success does not mean that the display is on: an inactive target is found too, and its gdiName
// is then empty. On failure out keeps its old value.
bool findVirtualPath(uint64_t adapterLuid, uint32_t targetId, DisplayPath& out)
{
    DisplayPaths paths;
    DisplayModes modes;
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return false;
    const int index = findPathIndex(paths, adapterLuid, targetId);
    if (index < 0)
        return false;
    out = identityOf(paths[size_t(index)]);
    return true;
}

bool isPathActive(const DisplayPath& display)
{
    DisplayPaths paths;
    DisplayModes modes;
    const int index = queriedPathIndex(display, paths, modes);
    return index >= 0 && isActive(paths[size_t(index)]);
}

bool findPrimaryPath(DisplayPath& out)
{
    DisplayPaths paths;
    DisplayModes modes;
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return false;
    // Windows puts the primary display's top left corner at the desktop's origin, so the position
    // identifies it. Mirrored displays can share that place, and then the first in query order
    // wins.
    const auto primary = std::ranges::find_if(paths, [&](const DISPLAYCONFIG_PATH_INFO& path) {
        return isActive(path) && sourceSitsAt(path, modes, {0, 0});
    });
    if (primary == paths.end())
        return false;
    out = identityOf(*primary);
    return true;
}

bool findPanelPath(DisplayPath& out)
{
    DisplayPaths paths;
    DisplayModes modes;
    if (!queryDisplayConfig(kAllPathsQuery, paths, modes))
        return false;
    // Kept aside instead of returned at once, because an active panel may still follow. The
    // pointer stays good since paths does not change during the loop.
    const DISPLAYCONFIG_PATH_INFO* inactivePanel = nullptr;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
        if (!targetDeviceName(luidValue(path.targetInfo.adapterId), path.targetInfo.id, name) ||
            !isInternal(name.outputTechnology))
            continue;
        if (isActive(path)) {
            out = identityOf(path);
            return true;
        }
        if (inactivePanel == nullptr)
            inactivePanel = &path;
    }
    if (inactivePanel == nullptr)
        return false;
    out = identityOf(*inactivePanel);
    return true;
}

bool findMonitorPath(const WideString& monitorDevicePath, DisplayPath& out)
{
    DisplayPaths paths;
    DisplayModes modes;
    // An empty path is refused first, since it would equal the device path of a target that
    // reports none.
    if (monitorDevicePath.empty() || !queryDisplayConfig(kActivePathsQuery, paths, modes))
        return false;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
        if (targetDeviceName(luidValue(path.targetInfo.adapterId), path.targetInfo.id, name) &&
            fixedFieldText(name.monitorDevicePath) == monitorDevicePath) {
            out = identityOf(path);
            return true;
        }
    }
    return false;
}

uint64_t countDesktopDisplays(uint64_t adapterLuid)
{
    DisplayPaths paths;
    DisplayModes modes;
    if (!queryDisplayConfig(kActivePathsQuery, paths, modes))
        return 0;
    uint64_t onDesktop = 0;
    uint64_t pluggedIn = 0;
    for (const DISPLAYCONFIG_PATH_INFO& path : paths) {
        const uint64_t luid = luidValue(path.targetInfo.adapterId);
        if (adapterLuid != 0 && luid == adapterLuid)
            continue;
        // Paths are counted, not places on the desktop, so two monitors mirroring each other count
        // as two.
        ++onDesktop;
        // A target whose name cannot be read is taken for a plugged-in display.
        DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
        if (!targetDeviceName(luid, path.targetInfo.id, name) || !isInternal(name.outputTechnology))
            ++pluggedIn;
    }
    // Three displays, one of them an internal panel, give 3 in the low half and 2 in the high
    // half, 0x200000003.
    return onDesktop | pluggedIn << 32;
}

WideString sourceDeviceName(const DISPLAYCONFIG_PATH_INFO& path)
{
    DISPLAYCONFIG_SOURCE_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    name.header.size = sizeof name;
    name.header.adapterId = path.sourceInfo.adapterId;
    name.header.id = path.sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS)
        return {};
    return fixedFieldText(name.viewGdiDeviceName);
}

bool targetDeviceName(uint64_t adapterLuid, uint32_t targetId,
                      DISPLAYCONFIG_TARGET_DEVICE_NAME& out)
{
    // The header selects the kind of answer and the target, and has to be complete before the
    // call. The reply lands in a local, so out is untouched on failure.
    DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
    name.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME;
    name.header.size = sizeof name;
    name.header.adapterId = luidOf(adapterLuid);
    name.header.id = targetId;
    if (DisplayConfigGetDeviceInfo(&name.header) != ERROR_SUCCESS)
        return false;
    out = name;
    return true;
}

WideString monitorDevicePath(const DisplayPath& display)
{
    DISPLAYCONFIG_TARGET_DEVICE_NAME name{};
    if (!targetDeviceName(display.adapterLuid, display.targetId, name))
        return {};
    return fixedFieldText(name.monitorDevicePath);
}

bool isAttachedToDesktop(const WideString& gdiName)
{
    if (gdiName.empty())
        return false;
    // No count is asked for: EnumDisplayDevicesW fails past the last device, and that ends the
    // loop. The first device with the name decides, attached or not.
    for (DWORD index = 0;; ++index) {
        DISPLAY_DEVICEW device{};
        device.cb = sizeof device;
        if (!EnumDisplayDevicesW(nullptr, index, &device, 0))
            return false;
        if (fixedFieldText(device.DeviceName) == gdiName)
            return (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) != 0;
    }
}

int desktopPathIndex(const DisplayPath& display, DisplayPaths& paths, DisplayModes& modes)
{
    const int index = queriedPathIndex(display, paths, modes);
    if (index < 0 || !isActive(paths[size_t(index)]))
        return -1;
    const DISPLAYCONFIG_PATH_INFO& own = paths[size_t(index)];
    if (isAttachedToDesktop(sourceDeviceName(own)))
        return index;
    const DISPLAYCONFIG_MODE_INFO* mode = sourceModeOf(own, modes);
    if (mode == nullptr)
        return -1;
    // If the display's own source sits at (1920,0) without being attached, an active path whose
    // attached source is also at (1920,0) stands in for it. The cheap tests come first, so device
    // names are read only for paths at that place.
    for (size_t i = 0; i < paths.size(); ++i)
        if (int(i) != index && isActive(paths[i]) &&
            sourceSitsAt(paths[i], modes, mode->sourceMode.position) &&
            isAttachedToDesktop(sourceDeviceName(paths[i])))
            return int(i);
    return -1;
}

DisplayPath desktopPath(const DisplayPath& display)
{
    DisplayPaths paths;
    DisplayModes modes;
    const int index = desktopPathIndex(display, paths, modes);
    return index < 0 ? DisplayPath{} : identityOf(paths[size_t(index)]);
}

// Empty when no path carries the desktop, and also when the name of the path found cannot be read.
WideString desktopDeviceName(const DisplayPath& display)
{
    DisplayPaths paths;
    DisplayModes modes;
    const int index = desktopPathIndex(display, paths, modes);
    return index < 0 ? WideString{} : sourceDeviceName(paths[size_t(index)]);
}

} // namespace Vonari
