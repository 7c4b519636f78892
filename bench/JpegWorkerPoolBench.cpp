#include "base/Image.h"
#include "base/Rect.h"
#include "encoders/JpegCompressor.h"
#include "encoders/JpegWorkerPool.h"
#include "support/BenchFigures.h"
#include "support/BenchFrames.h"
#include "support/SyntheticFrames.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Vonari;

namespace {

using Outputs = std::vector<std::vector<uint8_t>>;

constexpr int32_t kTile = 256;
constexpr int32_t kQuality = 75;
// What four workers should make of one on a machine with the threads to spare.
constexpr double kFourWorkersGoal = 3.0;

const Image& frame()
{
    static const Image image = busyFrame(kFrameWidth, kFrameHeight);
    return image;
}

// BGRX at 4:2:2, as the tiled encoder sends a desktop tile.
JpegTask compressTile(Rect tile)
{
    return [tile](JpegCompressor& compressor, std::vector<uint8_t>& output) {
        const Image& image = frame();
        const uint8_t* pixels =
            image.data() + size_t(tile.top) * image.stride() + size_t(tile.left) * 4;
        compressor.setQuality(kQuality);
        if (!compressor.compress32(pixels, tile.width(), tile.height(), int32_t(image.stride()),
                                   true, true, false))
            return false;
        output.assign(compressor.data(), compressor.data() + compressor.size());
        return true;
    };
}

// The whole frame in 7 x 5 tiles, the last column and row narrower: a full-screen update.
const std::vector<JpegTask>& frameTiles()
{
    static const std::vector<JpegTask> tasks = [] {
        std::vector<JpegTask> tiles;
        for (int32_t top = 0; top < kFrameHeight; top += kTile) {
            for (int32_t left = 0; left < kFrameWidth; left += kTile)
                tiles.push_back(compressTile({top, left, std::min(top + kTile, kFrameHeight),
                                              std::min(left + kTile, kFrameWidth)}));
        }
        return tiles;
    }();
    return tasks;
}

// The yardstick: the best of a few rounds of batches through a one-worker pool, measured once
// per run.
double oneWorkerSecondsPerBatch()
{
    static const double seconds = [] {
        JpegWorkerPool pool(1);
        Outputs outputs;
        double best = 1e9;
        for (int round = 0; round < 5; ++round) {
            const auto start = BenchClock::now();
            constexpr int kBatches = 4;
            for (int i = 0; i < kBatches; ++i)
                pool.run(frameTiles(), outputs);
            best = std::min(best, secondsSince(start) / kBatches);
        }
        return best;
    }();
    return seconds;
}

using BatchRun = bool (JpegWorkerPool::*)(const std::vector<JpegTask>&, Outputs&);

// Times batches of the frame's tiles through the pool's run or runSerial. A goal of 0: none.
void timeBatches(benchmark::State& state, JpegWorkerPool& pool, BatchRun batchRun,
                 const char* name, double goal)
{
    Outputs outputs;
    bool succeeded = true;
    const double seconds = secondsPerIteration(
        state, [&] { succeeded = (pool.*batchRun)(frameTiles(), outputs) && succeeded; });
    if (!succeeded) {
        state.SkipWithError("a tile did not compress");
        return;
    }
    const double speedUp = oneWorkerSecondsPerBatch() / seconds;
    state.counters["ms/batch"] = seconds * 1e3;
    state.counters["x one worker"] = speedUp;
    state.SetBytesProcessed(int64_t(frame().byteCount()) * int64_t(state.iterations()));
    char label[128];
    if (goal > 0)
        std::snprintf(label, sizeof label, "%zu tiles, %s: %.2fx one worker, goal %.0fx: %s",
                      frameTiles().size(), name, speedUp, goal, speedUp >= goal ? "met" : "MISSED");
    else
        std::snprintf(label, sizeof label, "%zu tiles, %s: %.2fx one worker", frameTiles().size(),
                      name, speedUp);
    state.SetLabel(label);
}

// state.range(0): the pool's workers.
void BM_PoolBatch(benchmark::State& state)
{
    const auto workers = uint64_t(state.range(0));
    JpegWorkerPool pool(workers);
    char name[32];
    std::snprintf(name, sizeof name, "%llu worker%s", static_cast<unsigned long long>(workers),
                  workers == 1 ? "" : "s");
    timeBatches(state, pool, &JpegWorkerPool::run, name, workers == 4 ? kFourWorkersGoal : 0);
}

// The caller waits in run, using no CPU time of its own: iterations go by the wall clock.
BENCHMARK(BM_PoolBatch)
    ->DenseRange(1, 4)
    ->ArgName("workers")
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SerialBatch(benchmark::State& state)
{
    JpegWorkerPool pool(1);
    timeBatches(state, pool, &JpegWorkerPool::runSerial, "runSerial", 0);
}
BENCHMARK(BM_SerialBatch)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
