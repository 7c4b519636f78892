/*
 * Finds out which vector instructions the processor and operating system support, and keeps the
 * process-wide choice of kernel path. The first call of cpuFeatures runs the CPUID probe, and
 * bestKernelPath turns its result into a path. That path is the starting value of an atomic that
 * kernelPath reads and forceKernelPath replaces.
 */
#include "encoders/CpuFeatures.h"

#include <atomic>
#include <iterator>
#include <cpuid.h>

namespace Vonari {

namespace {

constexpr unsigned kLeaf1EcxSsse3 = 1u << 9;
constexpr unsigned kLeaf1EcxOsXsave = 1u << 27;
constexpr unsigned kLeaf1EcxAvx = 1u << 28;
constexpr unsigned kLeaf7EbxAvx2 = 1u << 5;
// XCR0: the OS saves and restores the SSE (bit 1) and AVX (bit 2) register state.
constexpr uint64_t kXcr0SseAndAvxState = 0x6;

uint64_t readXcr0()
{
    uint32_t low = 0;
    uint32_t high = 0;
    // Inline rather than _xgetbv(), which would need -mxsave; only reached when OSXSAVE is set.
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (uint64_t(high) << 32) | low;
}

CpuFeatures probe()
{
    CpuFeatures features;
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    const unsigned highestLeaf = __get_cpuid_max(0, nullptr);
    if (highestLeaf < 1)
        return features;
    __cpuid(1, eax, ebx, ecx, edx);
    features.ssse3 = (ecx & kLeaf1EcxSsse3) != 0;
    // The order matters: xgetbv faults unless OSXSAVE is set, so the flag is tested first. Both
    // state bits must be on: an XCR0 of 0x7 passes, 0x3 does not.
    const bool osUsesAvx = (ecx & kLeaf1EcxOsXsave) && (ecx & kLeaf1EcxAvx)
        && (readXcr0() & kXcr0SseAndAvxState) == kXcr0SseAndAvxState;
    // CPUID asked for a leaf above the highest may answer with another leaf's data, so leaf 7 is
    // read only when it exists.
    if (osUsesAvx && highestLeaf >= 7) {
        __cpuid_count(7, 0, eax, ebx, ecx, edx);
        features.avx2 = (ebx & kLeaf7EbxAvx2) != 0;
    }
    return features;
}

std::atomic<KernelPath>& activePath()
{
    static std::atomic<KernelPath> path{bestKernelPath()};
    return path;
}

// Indexed by KernelPath's value, so the names must keep the enum's order; the assertion checks
// only their number.
constexpr const char* kPathNames[] = {"scalar", "sse2", "ssse3", "avx2"};
static_assert(std::size(kPathNames) == kKernelPathCount);

} // namespace

const CpuFeatures& cpuFeatures()
{
    static const CpuFeatures features = probe();
    return features;
}

const char* kernelPathName(KernelPath path)
{
    return kPathNames[static_cast<int>(path)];
}

KernelPath bestKernelPath()
{
    const CpuFeatures& features = cpuFeatures();
    if (features.avx2)
        return KernelPath::Avx2;
    return features.ssse3 ? KernelPath::Ssse3 : KernelPath::Sse2;
}

KernelPath kernelPath()
{
    return activePath().load(std::memory_order_relaxed);
}

KernelPath forceKernelPath(KernelPath path)
{
    // Relies on the enum's rising order: Avx2 asked of a processor that stops at Ssse3 gives
    // Ssse3.
    const KernelPath granted = path < bestKernelPath() ? path : bestKernelPath();
    activePath().store(granted, std::memory_order_relaxed);
    return granted;
}

} // namespace Vonari
