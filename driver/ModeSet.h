#pragma once

#include "channel/IddChannel.h"

#include <iddcx.h>
#include <windows.h>

#include <cstdint>

namespace Vonari {

// The monitor's modes as the last valid plug-in or mode update gave them; empty until the
// first. The system's mode questions are answered from it, in its order.
class ModeSet
{
public:
    // Checks the request whole before it takes anything: a refused one changes nothing.
    NTSTATUS assign(const ModeSetRequest& request);

    uint32_t count() const { return used; }
    uint32_t preferredIndex() const { return preferred; }
    // Entry i, below count.
    const ModeEntry& entry(uint32_t i) const { return modes[i]; }

    // With no buffer or a capacity of 0, the count; else the first min(capacity, count) modes
    // written, and their number.
    UINT toMonitorModes(IDDCX_MONITOR_MODE* buffer, UINT capacity) const;
    UINT toTargetModes(IDDCX_TARGET_MODE* buffer, UINT capacity) const;

private:
    ModeEntry modes[kIddMaxModes]{};
    uint32_t used = 0;
    uint32_t preferred = 0;
};

} // namespace Vonari
