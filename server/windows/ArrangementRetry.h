#pragma once

#include "windows/DisplayPath.h"
#include "windows/DisplayTopology.h"

#include <cstdint>

namespace Vonari {

// Where the virtual display should end up.
struct ArrangementGoal
{
    DisplayArrangement arrangement = DisplayArrangement::NotOnDesktop;
    int32_t width = 0; // the backing size
    int32_t height = 0;
    int32_t scale = 0; // percent
};

// Where it ended up: what took, and the size and scale it has.
struct ArrangementOutcome
{
    bool arrangementOk = false;
    bool modeOk = false;
    bool scaleOk = false;
    bool sizeKnown = false;
    int32_t width = 0;
    int32_t height = 0;
    int32_t scale = 0; // the goal's when it cannot be read
};

// Drives the display's arrangement, then its desktop mode, then its scale to the goal, one
// change a pass with 200 ms (Sleep) after each: at most 3 rebuilds, 4 mode changes and 3 scale
// changes in at most 11 passes. Writes a "topology" line for every change it makes.
ArrangementOutcome retryArrangement(const DisplayPath& display, const ArrangementGoal& goal);

} // namespace Vonari
