#pragma once

#include "core/ServerPlatform.h"
#include "windows/CaptureSettings.h"

namespace Vonari {

// The platform layer's objects and the host's local address, as the server asks for them;
// capture chooses the capture plug-in, stickyKeys makes the input's modifiers sticky.
ServerPlatform platformServices(const CaptureSettings& capture = {}, bool stickyKeys = false);

} // namespace Vonari
