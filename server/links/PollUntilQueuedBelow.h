#pragma once

#include <chrono>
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
    using Steady = std::chrono::steady_clock;
    constexpr int kPollMs = 1;
    const Steady::time_point deadline = Steady::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        if (queuedBytes() < budgetBytes)
            return true;
        if (Steady::now() >= deadline)
            return false;
        if (!waitForBytesWritten(kPollMs))
            return false;
    }
}

} // namespace Vonari
