#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <utility>

namespace Vonari {

using BenchClock = std::chrono::steady_clock;

double secondsSince(BenchClock::time_point start);

// Runs work once per iteration, its writes forced out each time; returns the wall-clock seconds
// one iteration took, which a busy machine's scheduler cannot hide as CPU time can.
template <typename Work>
double secondsPerIteration(benchmark::State& state, Work work)
{
    const auto start = BenchClock::now();
    for (auto _ : state) {
        work();
        benchmark::ClobberMemory();
    }
    return secondsSince(start) / double(state.iterations());
}

// Runs both transfers in every iteration, in the order given, so that their rates are measured
// under the same conditions. Each returns its seconds, or a negative number when it failed.
// Returns each one's seconds over all iterations, or nothing once the run is marked failed.
template <typename First, typename Second>
std::optional<std::pair<double, double>> timeSideBySide(benchmark::State& state, First first,
                                                        Second second)
{
    std::pair<double, double> totals{0, 0};
    for (auto _ : state) {
        const double firstSeconds = first();
        const double secondSeconds = second();
        if (firstSeconds <= 0 || secondSeconds <= 0) {
            state.SkipWithError("a loopback transfer failed");
            return std::nullopt;
        }
        totals.first += firstSeconds;
        totals.second += secondSeconds;
    }
    return totals;
}

// How a benchmark that sets a path against a plain socket runs: iterations enough for a steady
// rate in each of several repetitions, of which only the aggregates are reported (the median
// as the figure, the spread beside it).
void sideBySideRuns(benchmark::internal::Benchmark* b, int iterations);

// The unit of a rate counter: its name and its size in bytes.
struct RateUnit
{
    const char* name;
    double bytes;
};

inline constexpr RateUnit kMegabytes{"MB", 1e6};
inline constexpr RateUnit kMebibytes{"MiB", 1 << 20};

// Counters <path>_<unit>_per_s, plain_<unit>_per_s and <path>_to_plain (the measured rate as a
// fraction of the plain one) for bytes carried by each side; the bytes processed count both.
void reportAgainstPlain(benchmark::State& state, const char* path, const RateUnit& unit,
                        double bytes, double seconds, double plainSeconds);

} // namespace Vonari
