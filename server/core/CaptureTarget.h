#pragma once

#include "base/WideString.h"

#include <cstdint>

namespace Vonari {

// The display the screen capture follows.
struct CaptureTarget
{
    bool primary = true;
    int32_t index = 0;
    // GDI device name of the display to follow when primary is false.
    WideString device;

    friend bool operator==(const CaptureTarget&, const CaptureTarget&) = default;
};

// The process-wide target, the primary display at start. Readers get a copy, so a capture
// rebuilt on another thread never sees a half-written device name.
CaptureTarget currentCaptureTarget();
void setCurrentCaptureTarget(CaptureTarget target);

} // namespace Vonari
