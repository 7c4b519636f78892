#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <thread>

namespace Vonari {

// Runs a call on a thread of its own, for a check made from inside a callback: whether another
// thread gets through while the callback runs, and so whether the callback holds a lock that
// call needs. The destructor joins the thread; an asking thread that outlives the callback
// (kept in the test's scope) ends once the callback has let go of what it held.
class AskingThread
{
public:
    explicit AskingThread(std::function<void()> ask)
        : thread_([this, ask = std::move(ask)] {
              ask();
              answer_.set_value();
          })
    {
    }

    ~AskingThread() { thread_.join(); }

    AskingThread(const AskingThread&) = delete;
    AskingThread& operator=(const AskingThread&) = delete;

    // True when the call returned within the time. Once only.
    bool answeredWithin(int milliseconds)
    {
        return answer_.get_future().wait_for(std::chrono::milliseconds(milliseconds))
            == std::future_status::ready;
    }

private:
    std::promise<void> answer_;
    std::thread thread_;
};

} // namespace Vonari
