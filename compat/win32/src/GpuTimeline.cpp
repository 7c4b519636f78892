/*
 * Simulates when work sent to the GPU is done. Flushing stamps the current batch with a time and a
 * number and starts a new one, and finished weighs that stamp against the delay, the hold and the
 * number finishCompute recorded. These settings and the tallies sit in one process-wide clock
 * behind a lock, so timelines share them.
 */
#include "GpuTimeline.h"

#include "ShaderCompiler.h"
#include "SimClock.h"

#include <sim/Compute.h>

#include <mutex>
#include <vector>

namespace compat {
namespace {

struct ComputeClock
{
    std::mutex lock;
    int64_t delayNs = 0;
    bool held = false;
    uint64_t flushes = 0;      // since the process started: batches keep their numbers
    uint64_t flushesAtReset = 0;
    std::vector<sim::DispatchRecord> dispatches;
    int64_t workNs = 0;
    // Batches flushed up to this number were finished by the test.
    uint64_t finishedThrough = 0;
};

ComputeClock& computeClock()
{
    static ComputeClock clock;
    return clock;
}

} // namespace

void GpuTimeline::flush()
{
    ComputeClock& clock = computeClock();
    std::lock_guard guard(clock.lock);
    // Whoever shares the batch sees the stamp through its pointer. It is written under the lock
    // that finished takes to read it.
    current->flushed = true;
    current->flushedAtNs = simulatedNow();
    current->flushNumber = ++clock.flushes;
    current = std::make_shared<GpuBatch>();
}

bool GpuTimeline::finished(const std::shared_ptr<GpuBatch>& batch)
{
    // No batch means no work to wait for.
    if (batch == nullptr)
        return true;
    ComputeClock& clock = computeClock();
    std::lock_guard guard(clock.lock);
    if (!batch->flushed)
        return false;
    // Asked before the hold, so finishCompute completes flushed batches even while later ones are
    // held. Numbers start at 1, so an initial 0 covers none.
    if (batch->flushNumber <= clock.finishedThrough)
        return true;
    // With a delay of 5 ms, a batch flushed at 100 ms is done from 105 ms on. The delay is read
    // now, so changing it also affects batches already flushed.
    return !clock.held && simulatedNow() >= batch->flushedAtNs + clock.delayNs;
}

void GpuTimeline::recordDispatch(UINT groupsX, UINT groupsY, UINT groupsZ)
{
    ComputeClock& clock = computeClock();
    std::lock_guard guard(clock.lock);
    clock.dispatches.push_back({groupsX, groupsY, groupsZ});
}

GpuTimeline::Work::~Work()
{
    // Measured before locking, so waiting for the lock does not count as work.
    const auto took = std::chrono::steady_clock::now() - start;
    ComputeClock& clock = computeClock();
    std::lock_guard guard(clock.lock);
    clock.workNs += std::chrono::duration_cast<std::chrono::nanoseconds>(took).count();
}

} // namespace compat

namespace sim {

void setComputeDelay(DWORD milliseconds)
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    // Widened before multiplying, since a 32-bit product would overflow from 4295 ms on.
    clock.delayNs = int64_t(milliseconds) * 1'000'000;
}

void holdCompute(bool held)
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    clock.held = held;
}

void finishCompute()
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    clock.finishedThrough = clock.flushes;
}

unsigned contextFlushes()
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    // With 12 flushes at the reset and 15 now, this gives 3.
    return unsigned(clock.flushes - clock.flushesAtReset);
}

std::vector<DispatchRecord> dispatches()
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    return clock.dispatches;
}

std::chrono::nanoseconds gpuWorkTime()
{
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    return std::chrono::nanoseconds(clock.workNs);
}

void resetCompute()
{
    compat::resetShaderCompiler();
    compat::ComputeClock& clock = compat::computeClock();
    std::lock_guard guard(clock.lock);
    clock.delayNs = 0;
    clock.held = false;
    // The flush counter runs on, so batches from before the reset count as finished and later ones
    // get higher numbers.
    clock.finishedThrough = clock.flushes;
    clock.flushesAtReset = clock.flushes;
    clock.dispatches.clear();
    clock.workNs = 0;
}

} // namespace sim
