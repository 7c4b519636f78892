/*
 * Sets up paired benchmark runs and turns their byte counts and wall-clock seconds into rate
 * counters.
 */
#include "support/BenchFigures.h"

#include <string>

namespace Vonari {

double secondsSince(BenchClock::time_point start)
{
    return std::chrono::duration<double>(BenchClock::now() - start).count();
}

void sideBySideRuns(benchmark::internal::Benchmark* b, int iterations)
{
    constexpr int kRepetitions = 7;
    b->Unit(benchmark::kMillisecond)
        ->Iterations(iterations)
        ->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->UseRealTime();
}

void reportAgainstPlain(benchmark::State& state, const char* path, const RateUnit& unit,
                        double bytes, double seconds, double plainSeconds)
{
    const std::string perSecond = std::string("_") + unit.name + "_per_s";
    state.counters[path + perSecond] = bytes / seconds / unit.bytes;
    state.counters["plain" + perSecond] = bytes / plainSeconds / unit.bytes;
    // The bytes cancel out, leaving the times swapped: 2 s against a plain 1 s gives 0.5, half the
    // plain rate.
    state.counters[std::string(path) + "_to_plain"] = plainSeconds / seconds;
    // Doubled because both transfers carried the bytes.
    state.SetBytesProcessed(int64_t(bytes) * 2);
}

} // namespace Vonari
