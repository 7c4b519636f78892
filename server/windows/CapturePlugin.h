#pragma once

#include "core/SysCapture.h"
#include "windows/CaptureSettings.h"

#include <memory>

namespace Vonari {

// The capture plugin the settings ask for, not started yet; none when this build cannot
// capture what they ask for.
std::unique_ptr<SysCapture> createCapturePlugin(const CaptureSettings& settings);

} // namespace Vonari
