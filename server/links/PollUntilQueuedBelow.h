#pragma once

#include "base/Clock.h"

#include <concepts>
#include <cstdint>

namespace Vonari {

// Waits until a link's send queue holds fewer than budgetBytes, for a transport that cannot say
// when: reads queuedBytes() between waits of a millisecond, each a waitForBytesWritten(ms) that
// returns false once the transport has gone. False when it went, or the time ran out, first.
template <std::invocable QueuedBytes, std::predicate<int> WaitForBytesWritten>
bool pollUntilQueuedBelow(int64_t budgetBytes, int milliseconds, QueuedBytes queuedBytes,
                          WaitForBytesWritten waitForBytesWritten)
{
    constexpr int kPollMs = 1;
    Clock& clock = Clock::steady();
    const int64_t deadline = deadlineAfter(clock.nowNs(), int64_t{milliseconds} * 1000);
    for (;;) {
        if (queuedBytes() < budgetBytes)
            return true;
        if (clock.nowNs() >= deadline)
            return false;
        if (!waitForBytesWritten(kPollMs))
            return false;
    }
}

} // namespace Vonari
