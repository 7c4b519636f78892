/*
 * Runs closures one at a time, in order, on a single worker started on demand. A caller queues its
 * call and waits on the done flag, while the worker runs the body with the lock released, so the
 * caller can give up on a slow one. Calling run from the worker itself would just wait out the
 * limit.
 */
#include "SystemCallThread.h"

#include <utility>

namespace compat {

struct SystemCallThread::Call
{
    std::function<void()> body;
    bool done = false;
};

SystemCallThread& SystemCallThread::process()
{
    static SystemCallThread thread;
    return thread;
}

SystemCallThread::~SystemCallThread()
{
    stop();
}

bool SystemCallThread::run(std::function<void()> body, std::chrono::milliseconds limit)
{
    auto call = std::make_shared<Call>();
    call->body = std::move(body);
    std::unique_lock guard(lock);
    if (!worker.joinable()) {
        stopping = false;
        worker = std::thread([this] { work(); });
    }
    calls.push_back(call);
    wake.notify_one();
    if (finished.wait_for(guard, limit, [&] { return call->done; }))
        return true;
    ++lateCalls;
    return false;
}

unsigned SystemCallThread::late() const
{
    std::lock_guard guard(lock);
    return lateCalls;
}

void SystemCallThread::stop()
{
    std::thread ending;
    {
        std::lock_guard guard(lock);
        stopping = true;
        wake.notify_one();
        // Moved out so that the join happens without the lock, which the worker needs to finish.
        ending = std::move(worker);
    }
    if (ending.joinable())
        ending.join();
    std::lock_guard guard(lock);
    lateCalls = 0;
}

void SystemCallThread::work()
{
    std::unique_lock guard(lock);
    for (;;) {
        wake.wait(guard, [this] { return stopping || !calls.empty(); });
        // Reached with an empty queue just when stopping, so queued calls run first.
        if (calls.empty())
            return;
        const std::shared_ptr<Call> call = std::move(calls.front());
        calls.pop_front();
        guard.unlock();
        call->body();
        guard.lock();
        call->done = true;
        finished.notify_all();
    }
}

} // namespace compat
