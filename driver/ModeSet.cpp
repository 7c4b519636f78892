#include "ModeSet.h"

#include <ntstatus.h>

#include <algorithm>

namespace Vonari {

namespace {

constexpr uint32_t kMaxSide = 2'147'483'647;
constexpr UINT32 kOtherVideoStandard = 255;
// The system's record packs the video standard into the low 16 bits of one word and the
// vertical-sync divider into the 6 above them.
constexpr UINT32 kDividerShift = 16;

bool usable(const ModeEntry& mode)
{
    return mode.width != 0 && mode.height != 0 && mode.refreshNumerator != 0
           && mode.refreshDenominator != 0 && mode.width <= kMaxSide && mode.height <= kMaxSide;
}

// The signal of a mode as the system reads it; the monitor's and the target's differ only in
// the vertical-sync divider.
DISPLAYCONFIG_VIDEO_SIGNAL_INFO signalOf(const ModeEntry& mode, UINT32 vSyncDivider)
{
    DISPLAYCONFIG_VIDEO_SIGNAL_INFO signal{};
    signal.pixelRate = uint64_t(mode.width) * mode.height * mode.refreshNumerator
                       / mode.refreshDenominator;
    // The line rate's numerator is a 32-bit product, as the system's record holds it.
    signal.hSyncFreq = {uint32_t(mode.height * mode.refreshNumerator), mode.refreshDenominator};
    signal.vSyncFreq = {mode.refreshNumerator, mode.refreshDenominator};
    signal.activeSize = {mode.width, mode.height};
    signal.totalSize = {mode.width, mode.height};
    signal.videoStandard = kOtherVideoStandard | vSyncDivider << kDividerShift;
    signal.scanLineOrdering = DISPLAYCONFIG_SCANLINE_ORDERING_PROGRESSIVE;
    return signal;
}

template <typename Mode, typename Translate>
UINT fill(const ModeEntry* modes, uint32_t count, Mode* buffer, UINT capacity, Translate translate)
{
    if (buffer == nullptr || capacity == 0)
        return count;
    const UINT filled = std::min<UINT>(capacity, count);
    for (UINT i = 0; i < filled; ++i)
        buffer[i] = translate(modes[i]);
    return filled;
}

} // namespace

NTSTATUS ModeSet::assign(const ModeSetRequest& request)
{
    if (request.version != IDD_PROTOCOL_VERSION)
        return STATUS_REVISION_MISMATCH;
    if (request.count == 0 || request.count > kIddMaxModes
        || request.preferredIndex >= request.count)
        return STATUS_INVALID_PARAMETER;
    if (!std::all_of(request.modes, request.modes + request.count, usable))
        return STATUS_INVALID_PARAMETER;
    std::copy_n(request.modes, request.count, modes);
    used = request.count;
    preferred = request.preferredIndex;
    return STATUS_SUCCESS;
}

UINT ModeSet::toMonitorModes(IDDCX_MONITOR_MODE* buffer, UINT capacity) const
{
    return fill(modes, used, buffer, capacity, [](const ModeEntry& mode) {
        IDDCX_MONITOR_MODE out{};
        out.Size = sizeof out;
        out.Origin = IDDCX_MONITOR_MODE_ORIGIN_DRIVER;
        out.MonitorVideoSignalInfo = signalOf(mode, 0);
        return out;
    });
}

UINT ModeSet::toTargetModes(IDDCX_TARGET_MODE* buffer, UINT capacity) const
{
    return fill(modes, used, buffer, capacity, [](const ModeEntry& mode) {
        IDDCX_TARGET_MODE out{};
        out.Size = sizeof out;
        out.TargetVideoSignalInfo.targetVideoSignalInfo = signalOf(mode, 1);
        out.RequiredBandwidth = out.TargetVideoSignalInfo.targetVideoSignalInfo.pixelRate;
        return out;
    });
}

} // namespace Vonari
