#pragma once

#include "core/SysCapture.h"

#include <memory>

namespace Vonari {

// The capture plugin the options ask for, not started yet; none when this build cannot
// capture what they ask for.
std::unique_ptr<SysCapture> createCapturePlugin();

} // namespace Vonari
