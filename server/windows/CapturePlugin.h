#pragma once

#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"

#include <memory>

namespace Vonari {

// The capture plugin the settings ask for, the test pattern or the screen, not started yet.
std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings);

} // namespace Vonari
