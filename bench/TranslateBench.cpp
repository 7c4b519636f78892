#include "base/Image.h"
#include "base/ServerOptions.h"
#include "encoders/Color.h"
#include "encoders/CpuFeatures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

using namespace Vonari;

namespace {

constexpr int kWidth = 1584;
constexpr int kHeight = 1184;
constexpr Rect kWholeFrame{0, 0, kHeight, kWidth};

struct ClientFormat
{
    const char* name;
    PixelFormat format;
    bool dither; // -Q @
    double targetVsCopy; // how many memcpy times it should stay within; 0: no target
};

// bpp, depth, big-endian, true colour, maxima R G B, shifts R G B.
constexpr ClientFormat kClientFormats[] = {
    {"BGRX (frame format, copy)", kFrameFormat, false, 0},
    {"RGBX", {32, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}}, false, 3},
    {"RGBX big-endian", {32, 24, 1, 1, 255, 255, 255, 0, 8, 16, {}}, false, 3},
    {"BGRX big-endian", {32, 24, 1, 1, 255, 255, 255, 16, 8, 0, {}}, false, 3},
    {"RGB 24", {24, 24, 0, 1, 255, 255, 255, 0, 8, 16, {}}, false, 0},
    {"BGR 24", {24, 24, 0, 1, 255, 255, 255, 16, 8, 0, {}}, false, 0},
    {"RGB565", {16, 16, 0, 1, 31, 63, 31, 11, 5, 0, {}}, false, 4},
    {"RGB565 big-endian", {16, 16, 1, 1, 31, 63, 31, 11, 5, 0, {}}, false, 4},
    {"RGB555", {16, 15, 0, 1, 31, 31, 31, 10, 5, 0, {}}, false, 4},
    {"BGR233", {8, 8, 0, 1, 7, 7, 3, 0, 3, 6, {}}, false, 0},
    {"RGB222 dithered", {8, 6, 0, 1, 3, 3, 3, 4, 2, 0, {}}, true, 0},
    {"grey 8", {8, 8, 0, 1, 255, 0, 0, 0, 0, 0, {}}, false, 0},
};

const Image& frame()
{
    static const Image image = [] {
        Image f;
        f.allocate(kWidth, kHeight, kFrameFormat);
        uint32_t state = 1;
        std::generate_n(f.data(), f.byteCount(), [&state] {
            state = state * 1664525u + 1013904223u;
            return uint8_t(state >> 24);
        });
        return f;
    }();
    return image;
}

double secondsPerFrame(std::chrono::steady_clock::time_point start, int64_t frames)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    return elapsed.count() / double(frames);
}

// The yardstick: the best of several plain copies of the frame, measured once per run.
double memcpySecondsPerFrame()
{
    static const double seconds = [] {
        Image copy;
        copy.allocate(kWidth, kHeight, kFrameFormat);
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = std::chrono::steady_clock::now();
            constexpr int kCopies = 20;
            for (int i = 0; i < kCopies; ++i) {
                std::memcpy(copy.data(), frame().data(), frame().byteCount());
                benchmark::ClobberMemory();
            }
            best = std::min(best, secondsPerFrame(start, kCopies));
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
    copy.allocate(kWidth, kHeight, kFrameFormat);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::memcpy(copy.data(), frame().data(), frame().byteCount());
        benchmark::ClobberMemory();
    }
    report(state, secondsPerFrame(start, int64_t(state.iterations())), "memcpy", 0);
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
    out.allocate(kWidth, kHeight, client.format);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        color.translate(kWholeFrame, out, frame());
        benchmark::ClobberMemory();
    }
    report(state, secondsPerFrame(start, int64_t(state.iterations())), client.name,
           client.targetVsCopy);
    options.forceFormatDither = ditherBefore;
}
BENCHMARK(translateFrame)
    ->DenseRange(0, int(std::size(kClientFormats)) - 1)
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
