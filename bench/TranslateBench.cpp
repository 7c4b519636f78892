#include "base/Image.h"
#include "base/ServerOptions.h"
#include "encoders/Color.h"
#include "encoders/CpuFeatures.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace Vonari;

namespace {

constexpr Rect kWholeFrame{0, 0, kFrameHeight, kFrameWidth};

struct ClientFormat
{
    const char* name;
    PixelFormat format;
    bool dither; // -Q @
    double targetVsCopy; // how many memcpy times it should stay within; 0: no target
};

constexpr ClientFormat kClientFormats[] = {
    {"BGRX (frame format, copy)", kFrameFormat, false, 0},
    {"RGBX", kRgbx, false, 3},
    {"RGBX big-endian", kRgbxBig, false, 3},
    {"BGRX big-endian", kBgrxBig, false, 3},
    {"RGB 24", kRgb24, false, 0},
    {"BGR 24", kBgr24, false, 0},
    {"RGB565", kRgb565, false, 4},
    {"RGB565 big-endian", kRgb565Big, false, 4},
    {"RGB555", kRgb555, false, 4},
    {"BGR233", kBgr233, false, 0},
    {"RGB222 dithered", kRgb222, true, 0},
    {"grey 8", kGrey8, false, 0},
};

const Image& frame()
{
    static const Image image = noiseFrame(kFrameWidth, kFrameHeight, 1);
    return image;
}

// The yardstick: the best of several plain copies of the frame, measured once per run.
double memcpySecondsPerFrame()
{
    static const double seconds = [] {
        Image copy;
        copy.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = BenchClock::now();
            constexpr int kCopies = 20;
            for (int i = 0; i < kCopies; ++i) {
                std::memcpy(copy.data(), frame().data(), frame().byteCount());
                benchmark::ClobberMemory();
            }
            best = std::min(best, secondsSince(start) / kCopies);
        }
        return best;
    }();
    return seconds;
}

void report(benchmark::State& state, double seconds, const char* name, double target)
{
    const double bytes = double(frame().byteCount());
    state.SetBytesProcessed(int64_t(bytes) * int64_t(state.iterations()));
    state.counters["ms"] = seconds * 1e3;
    state.counters["GB/s"] = bytes / seconds / 1e9;
    const double ratio = seconds / memcpySecondsPerFrame();
    state.counters["x memcpy"] = ratio;
    char label[160];
    if (target > 0)
        std::snprintf(label, sizeof label, "%s [%s] %.2fx memcpy, target %.0fx: %s", name,
                      kernelPathName(kernelPath()), ratio, target,
                      ratio <= target ? "met" : "MISSED");
    else
        std::snprintf(label, sizeof label, "%s [%s] %.2fx memcpy", name,
                      kernelPathName(kernelPath()), ratio);
    state.SetLabel(label);
}

void memcpyFrame(benchmark::State& state)
{
    Image copy;
    copy.allocate(kFrameWidth, kFrameHeight, kFrameFormat);
    const double seconds = secondsPerIteration(
        state, [&] { std::memcpy(copy.data(), frame().data(), frame().byteCount()); });
    report(state, seconds, "memcpy", 0);
}
BENCHMARK(memcpyFrame)->Unit(benchmark::kMillisecond);

// state.range(0): index into kClientFormats. Figures count frame bytes read.
void translateFrame(benchmark::State& state)
{
    const ClientFormat& client = kClientFormats[state.range(0)];
    ServerOptions& options = mutableOptions();
    const bool ditherBefore = options.forceFormatDither;
    options.forceFormatDither = client.dither;

    Color color;
    color.prepare(client.format, kFrameFormat);
    Image out;
    out.allocate(kFrameWidth, kFrameHeight, client.format);
    const double seconds =
        secondsPerIteration(state, [&] { color.translate(kWholeFrame, out, frame()); });
    report(state, seconds, client.name, client.targetVsCopy);
    options.forceFormatDither = ditherBefore;
}
BENCHMARK(translateFrame)
    ->DenseRange(0, int(std::size(kClientFormats)) - 1)
    ->Unit(benchmark::kMillisecond);

} // namespace
