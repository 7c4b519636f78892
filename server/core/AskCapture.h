#pragma once

#include "core/CaptureLock.h"
#include "core/FramePump.h"
#include "core/SysCapture.h"

#include <utility>

namespace Vonari {

// What ask makes of the capture plugin, asked under the pump's capture lock; fallback while
// there is none, or while it is being replaced. The lock is held only for the question.
template <typename Answer, typename Ask>
Answer askCapture(FramePump& pump, Answer fallback, Ask&& ask)
{
    CaptureLock capture(pump);
    if (SysCapture* plugin = capture.capture())
        return std::forward<Ask>(ask)(*plugin);
    return fallback;
}

} // namespace Vonari
