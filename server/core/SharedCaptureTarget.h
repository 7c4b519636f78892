#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "core/CaptureTarget.h"

namespace Vonari {

// The display one server's capture follows, the primary at start. The server owns it; its
// display switches and the tray's set it on the main thread, and the capture plug-ins it builds
// read it from their own threads. Readers get a copy, so a capture rebuilt on another thread
// never sees a half-written device name.
class SharedCaptureTarget
{
public:
    SharedCaptureTarget() = default;

    SharedCaptureTarget(const SharedCaptureTarget&) = delete;
    SharedCaptureTarget& operator=(const SharedCaptureTarget&) = delete;

    CaptureTarget current() const;
    void set(CaptureTarget target);

private:
    mutable Mutex mutex;
    CaptureTarget target GUARDED_BY(mutex);
};

} // namespace Vonari
