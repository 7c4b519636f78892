#include "base/Image.h"
#include "encoders/ColorSIMD.h"
#include "encoders/TileAnalysis.h"
#include "support/BenchArgs.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"
#include "support/TestPixelFormats.h"

#include <benchmark/benchmark.h>

#include <iterator>
#include <string>
#include <vector>

using namespace Vonari;

namespace {

// The size the JPEG tile encoders cut damage into.
constexpr int32_t kTileSize = 256;

Image flatContent(int32_t width, int32_t height)
{
    return flatFrame(width, height, 0x00F0F0F0);
}

Image noiseContent(int32_t width, int32_t height)
{
    return noiseFrame(width, height);
}

// From the cheapest census to the dearest: one colour, a desktop of few colours, a photograph
// whose greys and ramps fill the colour set, and noise that ends the census early.
struct Content
{
    const char* name;
    Image (*make)(int32_t width, int32_t height);
};

constexpr Content kContents[] = {
    {"flat", flatContent},
    {"desktop", busyFrame},
    {"photo", photoFrame},
    {"noise", noiseContent},
};

struct Format
{
    const char* name;
    PixelFormat format;
};

constexpr Format kFormats[] = {{"BGRX", kFrameFormat}, {"RGB565", kRgb565}};

Image inFormat(const Image& frame, const PixelFormat& format)
{
    if (format.bpp == 32)
        return frame;
    Image packed;
    packed.allocate(frame.width, frame.height, format);
    pack565(frame.data(), packed.data(), size_t(frame.width) * size_t(frame.height));
    return packed;
}

// Every whole tile of the frame, each analysed once per iteration as the grey-tile encoder
// asks: without the grey shortcut.
void BM_AnalyseTiles(benchmark::State& state)
{
    const Content& content = kContents[state.range(0)];
    const Format& format = kFormats[state.range(1)];
    state.SetLabel(std::string(content.name) + ", " + format.name);

    const Image frame = inFormat(content.make(kFrameWidth, kFrameHeight), format.format);
    std::vector<Rect> tiles;
    for (int32_t top = 0; top + kTileSize <= frame.height; top += kTileSize) {
        for (int32_t left = 0; left + kTileSize <= frame.width; left += kTileSize)
            tiles.push_back({top, left, top + kTileSize, left + kTileSize});
    }
    float complexity = 0;
    const double seconds = secondsPerIteration(state, [&] {
        complexity = 0;
        for (const Rect& tile : tiles)
            complexity += analyseTile(tile, &frame, GreyShortcut::None).complexity;
        benchmark::DoNotOptimize(complexity);
    });
    const double perTile = seconds / double(tiles.size());
    state.counters["ns/tile"] = perTile * 1e9;
    state.counters["MP/s"] = double(kTileSize) * kTileSize / perTile / 1e6;
    state.counters["mean complexity"] = complexity / float(tiles.size());
}

BENCHMARK(BM_AnalyseTiles)
    ->ArgsProduct({indices(std::size(kContents)), indices(std::size(kFormats))})
    ->ArgNames({"content", "format"})
    ->Unit(benchmark::kMicrosecond);

} // namespace
