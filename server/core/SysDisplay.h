#pragma once

#include "core/CaptureTarget.h"
#include "core/DisplayRequest.h"
#include "core/DisplayState.h"

namespace Vonari {

// The virtual display policy. Every call comes from the server's main thread; the policy does
// its work on a thread of its own.
class SysDisplay
{
public:
    virtual ~SysDisplay() = default;

    virtual bool start() = 0;
    virtual void stop() = 0;
    // Blocks until the policy has acted on the request, 15 seconds at most; true when applied.
    virtual bool apply(const DisplayRequest& request) = 0;
    virtual DisplayRequest appliedRequest() = 0;
    virtual DisplayState state() = 0;
    virtual bool isRunning() = 0;
    // The published state differs from the one last reported.
    virtual bool stateChanged() = 0;
    // The virtual display when it extends the desktop, else the primary display.
    virtual CaptureTarget captureTarget() = 0;
};

} // namespace Vonari
