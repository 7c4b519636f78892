#pragma once

#include "encoders/CpuFeatures.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace Vonari {

// 0 to count - 1: one argument per line of a table of cases.
std::vector<int64_t> indices(size_t count);

// Every kernel path the processor offers, lowest first.
std::vector<int64_t> kernelPathArgs();

// One argument per kernel path the processor offers.
void kernelPaths(benchmark::internal::Benchmark* b);

// Each kernel path the processor offers, paired with each of kValues in turn.
template <int64_t... kValues>
void kernelPathsWith(benchmark::internal::Benchmark* b)
{
    for (int64_t path : kernelPathArgs()) {
        for (int64_t value : {kValues...})
            b->Args({path, value});
    }
}

// Makes the kernels take a path for the length of one benchmark; the best path after it.
class ForcedKernelPath
{
public:
    explicit ForcedKernelPath(KernelPath wanted) : path_(forceKernelPath(wanted)) {}
    ~ForcedKernelPath() { forceKernelPath(bestKernelPath()); }
    ForcedKernelPath(const ForcedKernelPath&) = delete;
    ForcedKernelPath& operator=(const ForcedKernelPath&) = delete;

    // The path in effect: the one wanted, lowered to what the processor supports.
    KernelPath path() const { return path_; }

private:
    KernelPath path_;
};

} // namespace Vonari
