#pragma once

#include "core/SysDisplay.h"

#include <memory>

namespace Vonari {

class Clock;

// The virtual display policy, timed on clock; none, after a line that says why, when this PC
// cannot have a virtual display.
std::unique_ptr<SysDisplay> createDisplayPlugin(Clock& clock);

} // namespace Vonari
