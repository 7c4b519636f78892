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

} // namespace Vonari
