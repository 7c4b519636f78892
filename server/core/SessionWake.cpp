/*
 * A latched wake-up: a notify that comes before the wait is kept, and several before one wait
 * collapse into a single true.
 */
#include "core/SessionWake.h"

#include "base/MutexLock.h"

#include <utility>

namespace Vonari {

void SessionWake::notify()
{
    {
        MutexLock lock(mutex);
        notified = true;
    }
    changed.notify_all();
}

bool SessionWake::wait(Clock& clock, int64_t timeoutUs)
{
    MutexLock lock(mutex);
    if (timeoutUs > 0)
        clock.waitUntil(lock, changed, deadlineAfter(clock.nowNs(), timeoutUs), [this] {
            mutex.assertHeld();
            return notified;
        });
    // Read and cleared under the same lock, so a notify cannot slip in between and be lost.
    return std::exchange(notified, false);
}

} // namespace Vonari
