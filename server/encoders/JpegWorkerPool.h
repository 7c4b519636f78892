#pragma once

#include "base/Mutex.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Vonari {

class JpegCompressor;

// One independent piece of a batch: compresses with the compressor it is handed and writes only
// its own output. True when it produced its output. Tasks answer false rather than throw.
using JpegTask = std::function<bool(JpegCompressor& compressor, std::vector<uint8_t>& output)>;

// Runs batches of JpegTasks on worker threads that live as long as the pool; the caller blocks
// until its batch is done. Every worker owns a compressor, so tasks never share libjpeg state.
// The pool keeps one more for the tasks that run on the calling thread (runSerial, and batches
// of fewer than two tasks), so those come from one thread at a time. A larger batch from a
// second caller waits for the pool to be free.
class JpegWorkerPool
{
public:
    static constexpr uint64_t kMaxAutomaticThreads = 4;

    // 0 asks for automaticThreadCount of the hardware threads. Throws std::system_error
    // (resource_unavailable_try_again) when a worker thread cannot be started.
    explicit JpegWorkerPool(uint64_t threadCount = 0);
    // Workers finish every task of a batch in flight before they end.
    ~JpegWorkerPool();

    JpegWorkerPool(const JpegWorkerPool&) = delete;
    JpegWorkerPool& operator=(const JpegWorkerPool&) = delete;

    // One hardware thread stays with the session; the rest, up to the cap, compress.
    static uint64_t automaticThreadCount(uint64_t hardwareThreads);

    // True when every task answered true. Every task runs even after one has failed; outputs
    // then hold one entry per task, in task order, their storage kept from the last batch. Fewer
    // than two tasks run on the calling thread.
    bool run(const std::vector<JpegTask>& tasks, std::vector<std::vector<uint8_t>>& outputs)
        EXCLUDES(mutex);
    // One task after another on the calling thread, stopping at the first that fails; the
    // outputs of the tasks after it stay empty.
    bool runSerial(const std::vector<JpegTask>& tasks, std::vector<std::vector<uint8_t>>& outputs);

private:
    struct Worker
    {
        std::thread thread;
        std::unique_ptr<JpegCompressor> compressor;
    };

    void workerLoop(JpegCompressor& compressor) EXCLUDES(mutex);
    // Waits for a task of the batch in flight and takes it, with the output it writes; false
    // when the worker must end.
    bool claimTask(JpegTask& task, std::vector<uint8_t>*& output) EXCLUDES(mutex);
    bool hasUnclaimedTask() const REQUIRES(mutex);
    // Ends and joins the workers started so far, and waits for a batch in flight to be handed
    // back to its caller.
    void stop() EXCLUDES(mutex);

    std::vector<Worker> workers;
    Mutex mutex;
    std::condition_variable workReady;
    // Waited on by a batch's caller for its end, by a second caller for the pool to be free and
    // by the destructor for a batch to be handed back: every wake-up must reach all of them.
    std::condition_variable batchDone;
    bool stopping GUARDED_BY(mutex) = false;
    const std::vector<JpegTask>* tasks GUARDED_BY(mutex) = nullptr;
    std::vector<std::vector<uint8_t>>* outputs GUARDED_BY(mutex) = nullptr;
    uint64_t next GUARDED_BY(mutex) = 0;
    uint64_t remaining GUARDED_BY(mutex) = 0;
    bool failed GUARDED_BY(mutex) = false;
    std::unique_ptr<JpegCompressor> ownCompressor;
};

} // namespace Vonari
