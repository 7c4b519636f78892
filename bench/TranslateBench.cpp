#include "base/Image.h"
#include "encoders/Color.h"
#include "encoders/CpuFeatures.h"
#include "encoders/PixelAccess.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

using namespace Vonari;

namespace {

constexpr Rect kWholeFrame{0, 0, kFrameHeight, kFrameWidth};
// A moved window's rectangle, about 5 % of the frame: rows that do not span the frame keep the
// rounded table values, which a kernel gives where one matches them.
constexpr Rect kWindowRect{200, 200, 460, 560};

struct ClientFormat
{
    const char* name;
    PixelFormat format;
    bool dither; // -Q @
    // How many memcpy times it should stay within, with the frames in the caches and with
    // them coming from memory; 0: no target.
    double targetInCache;
    double targetFromMemory;
};

constexpr ClientFormat kClientFormats[] = {
    {"BGRX (frame format, copy)", kFrameFormat, false, 0, 0},
    {"RGBX", kRgbx, false, 3, 1.5},
    {"RGBX big-endian", kRgbxBig, false, 3, 1.5},
    {"BGRX big-endian", kBgrxBig, false, 3, 1.5},
    {"RGB 24", kRgb24, false, 0, 0},
    {"BGR 24", kBgr24, false, 0, 0},
    {"RGB565", kRgb565, false, 4, 2},
    {"RGB565 big-endian", kRgb565Big, false, 4, 2},
    {"RGB555", kRgb555, false, 4, 2},
    {"BGR233", kBgr233, false, 0, 0},
    {"RGB222 dithered", kRgb222, true, 0, 0},
    {"grey 8", kGrey8, false, 0, 0},
};

// Where the frames are while they are converted: one frame used over and over stays in the
// caches; a ring of frames several times the size of the last-level cache comes from memory.
enum Residency : int64_t { kInCache, kFromMemory };
constexpr const char* kResidencyNames[] = {"in cache", "from memory"};

size_t lastLevelCacheBytes()
{
    size_t largest = 0;
    for (const benchmark::CPUInfo::CacheInfo& cache : benchmark::CPUInfo::Get().caches)
        largest = std::max(largest, size_t(cache.size));
    // Unknown: assume a large one.
    return largest > 0 ? largest : size_t(64) << 20;
}

// How many sources and destinations a pass cycles through: from memory, enough that the
// sources and destinations together fill the last-level cache four times over.
size_t ringLength(Residency residency)
{
    if (residency == kInCache)
        return 1;
    const size_t pairBytes = size_t(kFrameWidth) * kFrameHeight * 4 * 2;
    return std::max<size_t>(2, 4 * lastLevelCacheBytes() / pairBytes + 1);
}

std::vector<Image> noiseFrames(size_t count)
{
    std::vector<Image> frames;
    for (size_t i = 0; i < count; ++i)
        frames.push_back(noiseFrame(kFrameWidth, kFrameHeight, uint32_t(i + 1)));
    return frames;
}

const std::vector<Image>& sources(Residency residency)
{
    if (residency == kInCache) {
        static const std::vector<Image> one = noiseFrames(1);
        return one;
    }
    static const std::vector<Image> ring = noiseFrames(ringLength(kFromMemory));
    return ring;
}

std::vector<Image> destinations(size_t count, const PixelFormat& format)
{
    std::vector<Image> images(count);
    for (Image& image : images)
        image.allocate(kFrameWidth, kFrameHeight, format);
    return images;
}

template <typename Work>
double timed(Work work)
{
    const auto start = BenchClock::now();
    work();
    benchmark::ClobberMemory();
    return secondsSince(start);
}

// Copies rect's rows of a frame, as the translation reads them.
void copyRows(const Rect& rect, Image& to, const Image& from)
{
    if (spansWholeRows(rect, from.width)) {
        std::memcpy(to.data() + size_t(rect.top) * from.stride(),
                    from.data() + size_t(rect.top) * from.stride(),
                    size_t(rect.height()) * from.stride());
        return;
    }
    const size_t offset = size_t(rect.left) * size_t(from.bytesPerPixel());
    const size_t rowBytes = size_t(rect.width()) * size_t(from.bytesPerPixel());
    for (int32_t y = rect.top; y < rect.bottom; ++y)
        std::memcpy(to.data() + size_t(y) * to.stride() + offset,
                    from.data() + size_t(y) * from.stride() + offset, rowBytes);
}

// state.range(0): index into kClientFormats; state.range(1): the residency. Each iteration
// translates rect of a frame on the kernel path given and copies the same rows of one with
// memcpy, so that both see the same machine; from memory, the two work half the ring apart, so
// that neither finds the other's frame in the caches. Figures count frame bytes read.
void translateOn(benchmark::State& state, KernelPath path, const Rect& rect)
{
    const ForcedKernelPath forced(path);
    const ClientFormat& client = kClientFormats[state.range(0)];
    const auto residency = Residency(state.range(1));
    Color color(client.dither);
    color.prepare(client.format, kFrameFormat);
    const std::vector<Image>& from = sources(residency);
    std::vector<Image> to = destinations(from.size(), client.format);
    std::vector<Image> copies = destinations(from.size(), kFrameFormat);
    size_t next = 0;
    const auto seconds = timeSideBySide(
        state,
        [&] {
            return timed([&] { color.translate(rect, to[next], from[next]); });
        },
        [&] {
            const size_t other = (next + from.size() / 2) % from.size();
            const double copySeconds =
                timed([&] { copyRows(rect, copies[other], from[other]); });
            next = (next + 1) % from.size();
            return copySeconds;
        });
    if (!seconds)
        return;

    const double iterations = double(state.iterations());
    const double translateSeconds = seconds->first / iterations;
    const double copySeconds = seconds->second / iterations;
    const double bytes = double(rect.width()) * rect.height() * from.front().bytesPerPixel();
    state.SetBytesProcessed(int64_t(bytes * iterations));
    state.counters["ms"] = translateSeconds * 1e3;
    state.counters["memcpy ms"] = copySeconds * 1e3;
    const double ratio = translateSeconds / copySeconds;
    state.counters["x memcpy"] = ratio;
    const double target = residency == kInCache ? client.targetInCache : client.targetFromMemory;
    char label[160];
    const int used =
        std::snprintf(label, sizeof label, "%s, %s%s [%s] %.2fx memcpy", client.name,
                      rect == kWholeFrame ? "" : "window, ", kResidencyNames[residency],
                      kernelPathName(kernelPath()), ratio);
    if (target > 0)
        std::snprintf(label + used, sizeof label - size_t(used), ", target %.1fx: %s", target,
                      ratio <= target ? "met" : "MISSED");
    state.SetLabel(label);
}

// The best path the processor offers, as servers run.
void translateFrame(benchmark::State& state)
{
    translateOn(state, bestKernelPath(), kWholeFrame);
}
BENCHMARK(translateFrame)
    ->ArgsProduct({indices(std::size(kClientFormats)), {kInCache, kFromMemory}})
    ->Unit(benchmark::kMillisecond);

// The scalar bodies alone, the reference the vector bodies answer to, against the same targets.
void translateFrameScalar(benchmark::State& state)
{
    translateOn(state, KernelPath::Scalar, kWholeFrame);
}
BENCHMARK(translateFrameScalar)
    ->ArgsProduct({indices(std::size(kClientFormats)), {kInCache, kFromMemory}})
    ->Unit(benchmark::kMillisecond);

// A moved window's rectangle on the best path, its rows fresh in the caches as a window that
// was just drawn.
void translateWindow(benchmark::State& state)
{
    translateOn(state, bestKernelPath(), kWindowRect);
}
BENCHMARK(translateWindow)
    ->ArgsProduct({indices(std::size(kClientFormats)), {kInCache}})
    ->Unit(benchmark::kMillisecond);

} // namespace
