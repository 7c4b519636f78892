#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <vector>

namespace Vonari {

// Real time, but for its pauses: each passes at once, moves the clock on by its length, and
// is kept. For a whole server whose waits and frames run on real time while a test skips its
// capture restarts' pauses; its timers are Qt's.
class PassingPausesClock final : public Clock
{
public:
    int64_t nowNs() override { return Clock::steady().nowNs() + skippedNs_.load(); }

    void wait(MutexLock& lock, std::condition_variable& cv, int64_t seenNow,
              int64_t deadlineNs) override
    {
        const int64_t skipped = skippedNs_.load();
        Clock::steady().wait(lock, cv, seenNow - skipped, deadlineNs - skipped);
    }

    void pause(std::chrono::nanoseconds length) override
    {
        {
            MutexLock lock(mutex_);
            pauses_.push_back(length);
        }
        skippedNs_ += length.count();
    }

    // How long each pause was, in the order they began.
    std::vector<std::chrono::nanoseconds> pauses()
    {
        MutexLock lock(mutex_);
        return pauses_;
    }

private:
    std::atomic<int64_t> skippedNs_{0};
    Mutex mutex_;
    std::vector<std::chrono::nanoseconds> pauses_ GUARDED_BY(mutex_);
};

} // namespace Vonari
