/*
 * Times a plain memcpy and reports a benchmark's work as a multiple of it.
 */
#include "support/CopyFigures.h"

#include "support/BenchFigures.h"
#include "support/BenchFrames.h"

#include <cstdio>
#include <cstring>

namespace Vonari {

// Both buffers are written here, before the first timed copy.
PlainCopy::PlainCopy(std::size_t bytes) : from(noiseBytes(bytes, 9)), to(bytes) {}

double PlainCopy::operator()()
{
    const auto start = BenchClock::now();
    std::memcpy(to.data(), from.data(), to.size());
    // Keeps the compiler from dropping a copy whose result is not read.
    benchmark::ClobberMemory();
    return secondsSince(start);
}

void reportAgainstCopy(benchmark::State& state, const char* name,
                       const std::pair<double, double>& totals)
{
    const double iterations = double(state.iterations());
    // Total seconds become milliseconds per iteration: 0.5 s over 100 iterations is 5 ms.
    const double workMs = totals.first / iterations * 1e3;
    const double copyMs = totals.second / iterations * 1e3;
    state.counters["ms_per_frame"] = workMs;
    state.counters["memcpy_ms"] = copyMs;
    state.counters["x_memcpy"] = workMs / copyMs;
    char label[128];
    std::snprintf(label, sizeof label, "%s: %.3f ms, memcpy %.3f ms, %.2fx memcpy", name, workMs,
                  copyMs, workMs / copyMs);
    state.SetLabel(label);
}

} // namespace Vonari
