#pragma once

// When the machine's GPU work counts as finished (<sim/Compute.h>): commands recorded on a
// context go into its open batch; Flush closes the batch, and a closed batch finishes after the
// set delay, or when the test finishes it while work is held.

#include <minwindef.h>

#include <chrono>
#include <cstdint>
#include <memory>

namespace compat {

struct GpuBatch
{
    bool flushed = false;
    int64_t flushedAtNs = 0;
    uint64_t flushNumber = 0;
};

class GpuTimeline
{
public:
    // The batch commands recorded now belong to.
    const std::shared_ptr<GpuBatch>& open() const { return current; }
    // Closes the open batch; counted in sim::contextFlushes.
    void flush();

    // No batch (nothing recorded) counts as finished.
    static bool finished(const std::shared_ptr<GpuBatch>& batch);
    // For sim::dispatches.
    static void recordDispatch(UINT groupsX, UINT groupsY, UINT groupsZ);

    // Times one command of the stand-in GPU for sim::gpuWorkTime while it lives.
    class Work
    {
    public:
        Work() : start(std::chrono::steady_clock::now()) {}
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;
        ~Work();

    private:
        const std::chrono::steady_clock::time_point start;
    };

private:
    std::shared_ptr<GpuBatch> current = std::make_shared<GpuBatch>();
};

} // namespace compat
