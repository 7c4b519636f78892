#pragma once

// Whether another thread of this process sleeps in a given system call: how a test knows that
// the thread has got as far as a blocking wait, without sleeping itself.

#include <sys/types.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

namespace Vonari {

// True once the thread, whose host id it publishes in `thread` when it starts, sleeps in one of
// the calls (numbered as <sys/syscall.h> numbers them); false when it has not within `patience`.
// The kernel shows the number only for a thread that is off the processor in that call.
inline bool sleepsInSyscall(const std::atomic<pid_t>& thread, std::initializer_list<long> calls,
                            std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (const pid_t id = thread.load(); id != 0) {
            std::ifstream file("/proc/self/task/" + std::to_string(id) + "/syscall");
            long number = -1;
            if (file >> number && std::ranges::find(calls, number) != calls.end())
                return true;
        }
        std::this_thread::yield();
    }
    return false;
}

} // namespace Vonari
