#pragma once

#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"

#include <memory>

namespace Vonari {

class Clock;

// The capture plugin the settings ask for, the test pattern or the screen, not started yet; the
// test pattern moves on clock.
std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings, Clock& clock);

} // namespace Vonari
