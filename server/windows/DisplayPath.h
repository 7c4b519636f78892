#pragma once

#include "base/WideString.h"

#include <cstdint>

namespace Vonari {

// A display-configuration path as the display policy keeps it: its target, its source and,
// while the path is active, the source's GDI device name.
struct DisplayPath
{
    uint64_t adapterLuid = 0; // the target's adapter: LowPart in the low 32 bits
    uint32_t targetId = 0;
    uint32_t sourceId = 0;
    WideString gdiName; // such as \\.\DISPLAY2; empty while the path is not active

    bool empty() const { return adapterLuid == 0 && targetId == 0; }
};

} // namespace Vonari
