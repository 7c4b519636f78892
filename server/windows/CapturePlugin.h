#pragma once

#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"

#include <memory>

namespace Vonari {

class Clock;
class SharedCaptureTarget;

// The capture plugin the settings ask for, the test pattern or the screen following target, not
// started yet; the test pattern moves on clock.
std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings,
                                                const SharedCaptureTarget& target, Clock& clock);

} // namespace Vonari
