#pragma once

#include "core/SysDisplay.h"

#include <memory>

namespace Vonari {

// The virtual display policy; none, after a line that says why, when this PC cannot have a
// virtual display.
std::unique_ptr<SysDisplay> createDisplayPlugin();

} // namespace Vonari
