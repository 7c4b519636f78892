#pragma once

#include <cstddef>
#include <cstdint>

namespace Vonari {

// What the processor offers beyond the SSE2 every x86-64 CPU has.
struct CpuFeatures
{
    bool ssse3 = false;
    bool avx2 = false;
};

// Probed once per process, on first use, and shared by all threads.
const CpuFeatures& cpuFeatures();

// The families of kernel bodies, in rising order: a path may use every body at or below it.
enum class KernelPath : uint8_t { Scalar, Sse2, Ssse3, Avx2 };
inline constexpr size_t kKernelPathCount = size_t(KernelPath::Avx2) + 1;

const char* kernelPathName(KernelPath path);

// The highest path the processor supports.
KernelPath bestKernelPath();

// The path the kernels take now: the best one unless forced lower.
KernelPath kernelPath();

// For tests and benchmarks: makes every thread's kernels take the given path, lowered to the
// best the processor supports. Returns the path now in effect.
KernelPath forceKernelPath(KernelPath path);

} // namespace Vonari
