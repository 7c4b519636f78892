#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace compat {

// The system's thread for its calls into a hosted driver. A caller waits for its call within a
// time limit; a call that comes back late still runs to its end, so it owns what it uses.
//
// Threads: one worker, started by the first call and joined by stop.
class SystemCallThread
{
public:
    static SystemCallThread& process();

    SystemCallThread() = default;
    ~SystemCallThread();
    SystemCallThread(const SystemCallThread&) = delete;
    SystemCallThread& operator=(const SystemCallThread&) = delete;

    // False when the call did not come back within the limit; counted as late.
    bool run(std::function<void()> call, std::chrono::milliseconds limit);
    unsigned late() const;
    // Waits for every call to come back, joins the worker and forgets the late count.
    void stop();

private:
    struct Call;
    void work();

    mutable std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<std::shared_ptr<Call>> calls;
    std::thread worker;
    bool stopping = false;
    unsigned lateCalls = 0;
};

} // namespace compat
