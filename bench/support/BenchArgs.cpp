/*
 * Lists benchmark arguments as whole numbers counted up from zero.
 */
#include "support/BenchArgs.h"

namespace Vonari {

std::vector<int64_t> indices(size_t count)
{
    std::vector<int64_t> all;
    for (size_t i = 0; i < count; ++i)
        all.push_back(int64_t(i));
    return all;
}

std::vector<int64_t> kernelPathArgs()
{
    // The best path is included: number 2 gives 0, 1 and 2.
    return indices(size_t(bestKernelPath()) + 1);
}

void kernelPaths(benchmark::internal::Benchmark* b)
{
    for (int64_t path : kernelPathArgs())
        b->Arg(path);
}

} // namespace Vonari
