#pragma once

#include "base/Mutex.h"

#include <mutex>
#include <utility>

namespace Vonari {

class SysCapture;

// Access to the capture plugin under the frame pump's capture lock. Empty (no lock, no plugin)
// while the plugin is being replaced, so readers skip it instead of blocking behind the swap.
class CaptureLock
{
public:
    CaptureLock() = default;
    // The plugin pointer must have been read under the lock.
    CaptureLock(std::unique_lock<Mutex> held, SysCapture* capture)
        : lock(std::move(held)), plugin(capture)
    {
    }

    SysCapture* capture() const { return plugin; }
    bool ownsLock() const { return lock.owns_lock(); }
    void unlock()
    {
        if (lock.owns_lock())
            lock.unlock();
        plugin = nullptr;
    }

private:
    std::unique_lock<Mutex> lock;
    SysCapture* plugin = nullptr;
};

} // namespace Vonari
