#pragma once

#include "core/DisplayRequest.h"

#include <cstdint>
#include <vector>

namespace Vonari {

// One entry of the mode list the display policy gives the virtual display driver.
struct DisplayMode
{
    // Logical size in pixels.
    int32_t width = 0;
    int32_t height = 0;
    // High density: the monitor's real size is twice each side.
    bool hidpi = false;

    // The monitor's real size, which the driver is given; wide enough for any side doubled.
    int64_t backingWidth() const { return hidpi ? int64_t{width} * 2 : width; }
    int64_t backingHeight() const { return hidpi ? int64_t{height} * 2 : height; }

    friend bool operator==(const DisplayMode&, const DisplayMode&) = default;
};

// The mode a request asks for, so that its backing size is the mode's.
DisplayMode requestedMode(const DisplayRequest& request);

// The modes the virtual display always advertises, none of them high density.
std::vector<DisplayMode> displayModeList();

} // namespace Vonari
