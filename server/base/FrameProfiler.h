#pragma once

#include <atomic>
#include <cstdint>

namespace Vonari {

// The --profile report's bookkeeping over the flight recorder's ring. One process-wide
// object, driven by the sessions' frame loops.
class FrameProfiler
{
public:
    // Called by every session once per turn of its frame loop; does nothing unless profiling
    // is enabled.
    static void tick();

private:
    FrameProfiler() = default;
    static FrameProfiler& instance();
    void advance();

    uint64_t cursor = 0;        // sequence number of the last record consumed
    uint64_t windowStartNs = 0; // flight clock time at which the current window began
    bool armed = false;
    // Sessions tick from their own threads; one of them at a time looks at the window, the
    // others pass by rather than wait.
    std::atomic_flag busy;
};

} // namespace Vonari
