#pragma once

#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"

#include <memory>

namespace Vonari {

class SharedCaptureTarget;

// The capture plugin the settings ask for, the test pattern or the screen following target, not
// started yet.
std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings,
                                                const SharedCaptureTarget& target);

} // namespace Vonari
