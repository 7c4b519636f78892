#pragma once

#include <minwindef.h>

namespace Vonari {

// One frame of the display at the desktop's origin through the runtime's screen capture, from
// entering the apartment to closing the frame and leaving again, with a re-made pool on the
// way; answers the first failure's system error, ERROR_SUCCESS when all went through.
DWORD captureOneFrame();

} // namespace Vonari
