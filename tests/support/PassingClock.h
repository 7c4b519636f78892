#pragma once

#include "core/FrameClock.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace Vonari {

// Lets every pause pass at once, keeping how long each was. One thread only.
class PassingClock final : public FrameClock
{
public:
    int64_t nowNs() override { return now; }
    void wait(std::unique_lock<std::mutex>&, std::condition_variable&, int64_t,
              int64_t deadlineNs) override
    {
        pausesNs.push_back(deadlineNs - now);
        now = deadlineNs;
    }

    std::vector<int64_t> pausesNs;

private:
    int64_t now = 0;
};

} // namespace Vonari
