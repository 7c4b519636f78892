#include "core/ChangeDetector.h"
#include "encoders/ColorSIMD.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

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

// How much longer than memcmp of the same rows markChangedBlocks may take on identical frames,
// where it compares every byte as memcmp does.
constexpr double kIdenticalGoal = 1.5;

// markChangedBlocks over every row of two frames as the detector calls it (blocks of 16
// pixels, the map cleared for each band of 16 rows), timed in each iteration beside memcmp of
// the same rows. Range 0 is the change, range 1 the kernel path.
void BM_MarkChangedBlocks(benchmark::State& state)
{
    const auto change = Change(state.range(0));
    const ForcedKernelPath path{KernelPath(state.range(1))};

    const Image previous = noiseFrame(kFrameWidth, kFrameHeight, 1);
    Image current = previous;
    applyChange(current, change);
    const size_t rowBytes = previous.stride();
    const size_t blockBytes = size_t(ChangeDetector::kBlockSize) * 4;
    std::vector<uint8_t> map((rowBytes + blockBytes - 1) / blockBytes);
    const auto row = [rowBytes](const Image& image, int32_t y) {
        return image.data() + size_t(y) * rowBytes;
    };

    const auto marked = [&] {
        const auto start = BenchClock::now();
        for (int32_t y = 0; y < kFrameHeight; ++y) {
            if (y % ChangeDetector::kBlockSize == 0)
                std::fill(map.begin(), map.end(), uint8_t(0));
            markChangedBlocks(row(previous, y), row(current, y), rowBytes, blockBytes, map.data(),
                              map.size(), 0);
        }
        benchmark::ClobberMemory();
        return secondsSince(start);
    };
    const auto compared = [&] {
        const auto start = BenchClock::now();
        int32_t unequalRows = 0;
        for (int32_t y = 0; y < kFrameHeight; ++y)
            unequalRows += std::memcmp(row(previous, y), row(current, y), rowBytes) != 0;
        benchmark::DoNotOptimize(unequalRows);
        return secondsSince(start);
    };
    const auto totals = timeSideBySide(state, marked, compared);
    if (!totals)
        return;

    const double iterations = double(state.iterations());
    const double markMs = totals->first / iterations * 1e3;
    const double memcmpMs = totals->second / iterations * 1e3;
    const double timesMemcmp = markMs / memcmpMs;
    state.counters["markChangedBlocks_ms"] = markMs;
    state.counters["memcmp_ms"] = memcmpMs;
    state.counters["x_memcmp"] = timesMemcmp;
    char goal[48] = "";
    if (change == kIdentical)
        std::snprintf(goal, sizeof goal, ", goal %.1fx: %s", kIdenticalGoal,
                      timesMemcmp <= kIdenticalGoal ? "met" : "MISSED");
    char label[128];
    std::snprintf(label, sizeof label, "%s, %s: %.3f ms, memcmp %.3f ms, %.2fx memcmp%s",
                  kChangeNames[change], kernelPathName(path.path()), markMs, memcmpMs,
                  timesMemcmp, goal);
    state.SetLabel(label);
}

BENCHMARK(BM_MarkChangedBlocks)
    ->ArgNames({"change", "path"})
    ->ArgsProduct({{kIdentical, kOnePercent, kEverything}, kernelPathArgs()})
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
