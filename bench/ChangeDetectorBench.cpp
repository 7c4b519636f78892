#include "core/ChangeDetector.h"
#include "support/BenchArgs.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace Vonari {
namespace {

enum Change : int64_t { kIdentical, kOnePercent, kEverything };

constexpr const char* kChangeNames[] = {"identical", "1% changed", "all changed"};

// The 1 % case is one patch of 158 x 118 pixels, the way a typing or a small animation
// damages a desktop, rather than pixels strewn over every block.
void applyChange(Image& image, Change change)
{
    switch (change) {
    case kIdentical:
        break;
    case kOnePercent:
        for (int32_t y = 500; y < 500 + 118; ++y)
            std::memset(image.data() + y * image.stride() + 700 * 4, 0x7F, 158 * 4);
        break;
    case kEverything:
        for (uint8_t& byte : image.pixels)
            byte = uint8_t(~byte);
        break;
    }
}

// Compares two full frames; range 0 is the change, range 1 the kernel path (0 = scalar
// baseline, 1 = the best this processor offers).
void BM_Diff(benchmark::State& state)
{
    const auto change = Change(state.range(0));
    const ForcedKernelPath path(state.range(1) == 0 ? KernelPath::Scalar : bestKernelPath());

    const Image previous = noiseFrame(kFrameWidth, kFrameHeight, 1);
    Image current = previous;
    applyChange(current, change);

    ChangeDetector detector;
    size_t rects = 0;
    for (auto _ : state) {
        const Region damage = detector.diff(&previous, &current);
        rects = damage.rects.size();
        benchmark::DoNotOptimize(rects);
    }

    const double bytesRead = 2.0 * double(previous.byteCount());
    state.counters["GB/s"] =
        benchmark::Counter(bytesRead * double(state.iterations()) / 1e9, benchmark::Counter::kIsRate);
    state.counters["rects"] = double(rects);
    state.SetLabel(std::string(kChangeNames[change]) + ", " + kernelPathName(path.path()));
}

BENCHMARK(BM_Diff)
    ->ArgNames({"change", "path"})
    ->ArgsProduct({{kIdentical, kOnePercent, kEverything}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
