#include "base/FrameProfiler.h"
#include "base/Profiling.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// Sessions tick from their own threads at once; under a sanitizer this shows whether the
// profiler's window is looked at by one of them at a time.
TEST(FrameProfilerTest, SessionsMayTickAtOnce)
{
    constexpr int kSessions = 8;
    profilingEnabled = true;
    std::latch start(kSessions);
    std::vector<std::thread> sessions;
    for (int i = 0; i < kSessions; ++i) {
        sessions.emplace_back([&] {
            start.arrive_and_wait();
            for (int turn = 0; turn < 10'000; ++turn)
                FrameProfiler::tick();
        });
    }
    for (std::thread& session : sessions)
        session.join();
    profilingEnabled = false;
}

} // namespace
} // namespace Vonari
