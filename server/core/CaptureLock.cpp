/*
 * Holds the pump's capture mutex from construction until unlock or destruction, whichever comes
 * first.
 */
#include "core/CaptureLock.h"

#include <utility>

namespace Vonari {

CaptureLock::CaptureLock(FramePump& pump)
{
    if (pump.swapInProgress.load() > 0)
        return;
    pump.captureMutex.lock();
    held = &pump.captureMutex;
    plugin = pump.capture.get();
    published = &pump.geometry;
}

CaptureLock::~CaptureLock()
{
    unlock();
}

void CaptureLock::unlock()
{
    // Must precede the mutex's release, as the plugin is used here.
    if (plugin != nullptr)
        published->publish(plugin);
    if (held != nullptr)
        std::exchange(held, nullptr)->unlock();
    plugin = nullptr;
}

} // namespace Vonari
