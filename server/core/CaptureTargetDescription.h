#pragma once

#include "core/CaptureTarget.h"

#include <string>

namespace Vonari {

// The target as the console names it: "primary", the device name in ASCII with "?" for
// every other character, or "display " and the index when the device has no name.
std::string describeCaptureTarget(const CaptureTarget& target);

} // namespace Vonari
