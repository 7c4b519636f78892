#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "core/FramePump.h"

namespace Vonari {

class PublishedGeometry;
class SysCapture;

// The capture plugin under the frame pump's capture lock, for one scope. Empty (no lock, no
// plugin) while the plugin is being replaced, so readers skip it instead of blocking behind the
// swap; the lock analysis counts the lock as held either way, which is safe, as an empty one
// hands out no plugin. Letting a plugin go publishes its input geometry, as the holder may
// have changed it.
class SCOPED_CAPABILITY CaptureLock
{
public:
    explicit CaptureLock(FramePump& pump) ACQUIRE(pump.captureMutex);
    ~CaptureLock() RELEASE();

    CaptureLock(const CaptureLock&) = delete;
    CaptureLock& operator=(const CaptureLock&) = delete;

    SysCapture* capture() const { return plugin; }
    // Lets the lock go before the scope ends; the plugin is no longer handed out.
    void unlock() RELEASE();

private:
    Mutex* held = nullptr;
    SysCapture* plugin = nullptr;
    PublishedGeometry* published = nullptr;
};

} // namespace Vonari
