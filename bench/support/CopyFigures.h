#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace Vonari {

// The bytes of one frame copied with memcpy, timed beside the work in every iteration so that
// both see the same machine.
struct PlainCopy
{
    std::vector<uint8_t> from;
    std::vector<uint8_t> to;

    explicit PlainCopy(std::size_t bytes);

    // The seconds the copy took.
    double operator()();
};

// Counters ms_per_frame, memcpy_ms and x_memcpy, and a label of the three, from the seconds the
// work and the copy took over all iterations.
void reportAgainstCopy(benchmark::State& state, const char* name,
                       const std::pair<double, double>& totals);

} // namespace Vonari
