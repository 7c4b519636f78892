/*
 * Times two steps of preparing a desktop picture for output, fitting it to the output size and
 * drawing the pointer over it, each beside a PlainCopy of as many bytes as the output holds. Both
 * benchmarks build their inputs and run the operation once before measuring. Each then gives
 * timeSideBySide a callable that returns its own seconds, so whatever it does before reading the
 * clock is left out of the figure.
 */
#include "base/Clock.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/CopyFigures.h"
#include "support/PointerPlacement.h"
#include "windows/CursorCapture.h"
#include "windows/FrameFit.h"
#include "windows/PointerComposite.h"

#include <sim/Cursors.h>

#include <benchmark/benchmark.h>

#include <span>
#include <vector>

namespace Vonari {
namespace {

struct FitCase
{
    const char* name;
    int32_t width, height;
};

// The benchmark argument indexes this table and its range ends at the table's size, so a new row
// runs without further changes.
constexpr FitCase kFitCases[] = {
    {"1920x1080 by area", 1920, 1080}, {"2560x1600 by area", 2560, 1600},
    {"3840x2160 by area", 3840, 2160}, {"1000x500 bilinear", 1000, 500},
    {"792x592 doubled", 792, 592},     {"1600x1200 cropped", 1600, 1200},
};

// A desktop of each size fitted into the tablet's output, the tables built before timing.
void BM_Fit(benchmark::State& state)
{
    const FitCase& fitCase = kFitCases[state.range(0)];
    const std::vector<uint8_t> source =
        noiseBytes(size_t(fitCase.width) * size_t(fitCase.height) * 4, 1);
    Image output;
    output.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
    FrameFit fit;
    fit.fit(source.data(), fitCase.width, fitCase.height, output);
    // Sized by the output rather than the source, so every case is held against the same number of
    // bytes.
    PlainCopy copy(output.byteCount());
    const auto fitted = [&] {
        const auto start = BenchClock::now();
        fit.fit(source.data(), fitCase.width, fitCase.height, output);
        benchmark::ClobberMemory();
        return secondsSince(start);
    };
    if (const auto totals = timeSideBySide(state, fitted, copy))
        reportAgainstCopy(state, fitCase.name, *totals);
}

BENCHMARK(BM_Fit)
    ->DenseRange(0, int64_t(std::size(kFitCases)) - 1)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond);

// A 32 x 32 pointer half transparent, as a shadowed arrow is.
HCURSOR shadedPointer()
{
    sim::Cursor shape;
    shape.width = 32;
    shape.height = 32;
    // Alpha rises from 0 at the top left to (31 + 31) * 4 = 248 at the bottom right, so no pixel
    // is fully opaque.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            shape.pixels.push_back(uint32_t((x + y) * 4) << 24 | 0x00FF8040);
    return sim::addCursor(shape);
}

// The values index kCompositeNames, so the two must keep the same order.
enum CompositeCase : int64_t { kFullCopy, kRestoreAndReblend };
constexpr const char* kCompositeNames[] = {"full copy", "restore and re-blend"};

// The pointer over an output-sized frame: after a new frame (a full copy and a blend), or
// moving on an unchanged frame (two rectangles restored and one blended).
void BM_Composite(benchmark::State& state)
{
    const auto mode = CompositeCase(state.range(0));
    const std::vector<uint8_t> frame = noiseBytes(size_t(kFrameWidth) * kFrameHeight * 4, 2);
    const RECT source{0, 0, kFrameWidth, kFrameHeight};
    sim::setPointer(shadedPointer(), true);
    CursorCapture cursor(Clock::steady());
    PointerComposite composite(cursor);
    placePointer(700, 500);
    composite.compose(frame, kFrameWidth, kFrameHeight, source);
    PlainCopy copy(frame.size());
    bool right = false;
    const auto composed = [&] {
        if (mode == kFullCopy) {
            composite.dueForFullCopy();
        } else {
            // Alternating between x 700 and 740 moves the pointer on every pass. The step of 40
            // exceeds its width of 32, so the old and new rectangles never overlap.
            right = !right;
            placePointer(right ? 740 : 700, 500);
        }
        const auto start = BenchClock::now();
        benchmark::DoNotOptimize(composite.compose(frame, kFrameWidth, kFrameHeight, source));
        benchmark::ClobberMemory();
        return secondsSince(start);
    };
    if (const auto totals = timeSideBySide(state, composed, copy))
        reportAgainstCopy(state, kCompositeNames[mode], *totals);
}

BENCHMARK(BM_Composite)
    ->Arg(kFullCopy)
    ->Arg(kRestoreAndReblend)
    ->ArgName("case")
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace Vonari
