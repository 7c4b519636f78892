#include "core/SessionWake.h"

#include <utility>

namespace Vonari {

void SessionWake::notify()
{
    {
        std::lock_guard lock(mutex);
        notified = true;
    }
    changed.notify_all();
}

bool SessionWake::wait(FrameClock& clock, int64_t timeoutUs)
{
    std::unique_lock lock(mutex);
    if (timeoutUs > 0)
        clock.waitUntil(lock, changed, deadlineAfter(clock.nowNs(), timeoutUs),
                        [this] { return notified; });
    return std::exchange(notified, false);
}

} // namespace Vonari
