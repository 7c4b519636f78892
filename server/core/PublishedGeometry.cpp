/*
 * Hands a copy of the plug-in's geometry from the publishing thread to readers under a mutex.
 */
#include "core/PublishedGeometry.h"

#include "base/MutexLock.h"

namespace Vonari {

void PublishedGeometry::publish(const SysCapture* plugin)
{
    std::optional<InputGeometry> now;
    // Worked out before locking, so readers wait only for the assignment.
    if (plugin != nullptr)
        now = inputGeometry(*plugin);
    MutexLock lock(mutex);
    geometry = now;
}

std::optional<InputGeometry> PublishedGeometry::latest() const
{
    MutexLock lock(mutex);
    return geometry;
}

} // namespace Vonari
