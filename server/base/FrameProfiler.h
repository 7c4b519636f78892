#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vonari {

// The summary of one list of samples.
struct Distribution
{
    uint64_t count = 0;
    double mean = 0;
    uint32_t median = 0;
    uint32_t p95 = 0;
    uint32_t max = 0;
};

// Sorts the samples ascending and summarises them: the median is the sample at n / 2, the p95
// the one at n * 95 / 100 (at most the last). All zero for an empty list.
Distribution summarize(std::vector<uint32_t>& samples);

// The --profile report over the flight recorder's ring: every five seconds, frames and their
// rate, wire throughput, link figures, tile reuse, distributions of gaps, sizes, queueing and
// round-trip time, and per-stage timings, on standard output.
class FrameProfiler
{
public:
    static constexpr uint64_t kWindowMs = 5000;

    // The process-wide profiler's turn. Called by every session once per turn of its frame
    // loop; does nothing unless profiling is enabled.
    static void tick();

    // `clock` gives flight-clock nanoseconds; the process-wide profiler reads the real one.
    explicit FrameProfiler(std::function<uint64_t()> clock);

    // One session's turn: the first arms the profiler at the ring's newest record; later ones
    // print a report once the window has lasted kWindowMs. A turn that finds another session
    // in here passes by rather than wait.
    void advance();
    // Consumes the records written since the previous report and describes them; the next
    // window starts now.
    std::string report();

private:
    static FrameProfiler& instance();

    std::function<uint64_t()> clock;
    uint64_t cursor = 0;             // sequence number of the last record consumed
    uint64_t windowStartNs = 0;      // flight clock time at which the current window began
    uint64_t unwritableBaseline = 0; // the link's writer-blocked microseconds at the last report
    bool armed = false;
    std::atomic_flag busy;
};

} // namespace Vonari
