#pragma once

#include "core/ServerPlatform.h"
#include "windows/CaptureSettings.h"

namespace Vonari {

class Clock;

// The platform layer's objects and the host's local address, as the server asks for them,
// timed on clock; capture chooses the capture plug-in, stickyKeys makes the input's modifiers
// sticky.
ServerPlatform platformServices(Clock& clock, const CaptureSettings& capture = {},
                                bool stickyKeys = false);

} // namespace Vonari
