#include "encoders/JpegWorkerPool.h"

#include "base/MutexLock.h"
#include "encoders/JpegCompressor.h"

#include <algorithm>

namespace Vonari {

namespace {

// Empties rather than frees, so that each output's storage serves the next batch.
void emptyOutputs(std::vector<std::vector<uint8_t>>& outputs, size_t count)
{
    outputs.resize(count);
    for (std::vector<uint8_t>& output : outputs)
        output.clear();
}

} // namespace

JpegWorkerPool::JpegWorkerPool(uint64_t threadCount)
{
    ownCompressor = std::make_unique<JpegCompressor>();
    const uint64_t count = threadCount != 0
        ? threadCount
        : automaticThreadCount(std::thread::hardware_concurrency());
    // A thread that failed to start throws std::system_error (resource_unavailable_try_again);
    // the workers already running must be joined first, or their threads' destructors terminate.
    try {
        workers.reserve(count);
        for (uint64_t i = 0; i < count; ++i) {
            Worker& worker = workers.emplace_back();
            worker.compressor = std::make_unique<JpegCompressor>();
            worker.thread = std::thread(&JpegWorkerPool::workerLoop, this,
                                        std::ref(*worker.compressor));
        }
    } catch (...) {
        stop();
        throw;
    }
}

JpegWorkerPool::~JpegWorkerPool()
{
    stop();
}

void JpegWorkerPool::stop()
{
    {
        MutexLock held(mutex);
        stopping = true;
    }
    workReady.notify_all();
    for (Worker& worker : workers) {
        if (worker.thread.joinable())
            worker.thread.join();
    }
    // The batch's caller still reads the pool's state until it has handed the batch back.
    MutexLock held(mutex);
    batchDone.wait(held.native(), [this] {
        mutex.assertHeld();
        return tasks == nullptr;
    });
}

uint64_t JpegWorkerPool::automaticThreadCount(uint64_t hardwareThreads)
{
    if (hardwareThreads <= 1)
        return 1;
    return std::min(hardwareThreads - 1, kMaxAutomaticThreads);
}

bool JpegWorkerPool::run(const std::vector<JpegTask>& batch,
                         std::vector<std::vector<uint8_t>>& results)
{
    // Waking the workers would cost more than the one task.
    if (batch.size() < 2)
        return runSerial(batch, results);

    MutexLock held(mutex);
    batchDone.wait(held.native(), [this] {
        mutex.assertHeld();
        return tasks == nullptr;
    });
    emptyOutputs(results, batch.size());
    tasks = &batch;
    outputs = &results;
    next = 0;
    remaining = batch.size();
    failed = false;
    workReady.notify_all();

    batchDone.wait(held.native(), [this] {
        mutex.assertHeld();
        return remaining == 0;
    });
    const bool succeeded = !failed;
    tasks = nullptr;
    outputs = nullptr;
    batchDone.notify_all();
    return succeeded;
}

bool JpegWorkerPool::runSerial(const std::vector<JpegTask>& batch,
                               std::vector<std::vector<uint8_t>>& results)
{
    emptyOutputs(results, batch.size());
    for (size_t i = 0; i < batch.size(); ++i) {
        if (!batch[i](*ownCompressor, results[i]))
            return false;
    }
    return true;
}

bool JpegWorkerPool::hasUnclaimedTask() const
{
    return tasks != nullptr && next < tasks->size();
}

bool JpegWorkerPool::claimTask(JpegTask& task, std::vector<uint8_t>*& output)
{
    MutexLock held(mutex);
    // Unclaimed tasks come before the stop request: a batch in flight is always finished.
    workReady.wait(held.native(), [this] {
        mutex.assertHeld();
        return hasUnclaimedTask() || stopping;
    });
    if (!hasUnclaimedTask())
        return false;
    const uint64_t index = next++;
    task = (*tasks)[index];
    output = &(*outputs)[index];
    return true;
}

void JpegWorkerPool::workerLoop(JpegCompressor& compressor)
{
    for (;;) {
        bool succeeded;
        {
            JpegTask task;
            std::vector<uint8_t>* output = nullptr;
            if (!claimTask(task, output))
                return;
            succeeded = task(compressor, *output);
        }
        MutexLock held(mutex);
        if (!succeeded)
            failed = true;
        if (--remaining == 0)
            batchDone.notify_all();
    }
}

} // namespace Vonari
