/*
 * Carries work and stop requests from other threads to the session thread. Each leaves its mark
 * first, a queued task or a raised flag, and then notifies the wake, so a session roused by it
 * finds the reason already there.
 */
#include "core/IProtocol.h"

#include "base/Log.h"
#include "base/MutexLock.h"

namespace Vonari {

IProtocol::IProtocol(FramePump* frames, QObject* parent)
    : QObject(parent), pump(frames), held(frames, sessionWake, kDefaultFrameIntervalUs)
{
}

IProtocol::~IProtocol() = default;

void IProtocol::postTask(std::function<void()> task)
{
    if (!task)
        return;
    {
        MutexLock lock(taskMutex);
        tasks.push_back(std::move(task));
    }
    sessionWake.notify();
}

void IProtocol::runTasks()
{
    std::vector<std::function<void()>> due;
    {
        MutexLock lock(taskMutex);
        due.swap(tasks);
    }
    // Without the lock, so that a task may post further tasks; those run next turn.
    for (auto& task : due)
        task();
}

void IProtocol::requestStop()
{
    stopFlag.store(true);
    sessionWake.notify();
}

void IProtocol::setFrameInterval(int64_t microseconds)
{
    held.setInterval(microseconds);
}

void IProtocol::onDisconnected()
{
    // Later calls return here, so disconnected is emitted at most once per object.
    if (hasDisconnected)
        return;
    hasDisconnected = true;
    logOutput("client disconnected");
    emit disconnected();
}

} // namespace Vonari
