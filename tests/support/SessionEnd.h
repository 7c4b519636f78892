#pragma once

#include "core/Session.h"

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Vonari {

// Tells the test thread that a session's thread has finished its work, through a lock that
// the thread sanitizer sees (it does not see the futex behind QThread::wait).
class SessionEnd
{
public:
    SessionEnd() = default;
    // The session's finished handler runs after its thread's last act; taking the lock here
    // orders that handler before this object goes away.
    ~SessionEnd() { std::lock_guard lock(mutex); }

    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    void watch(Session& session)
    {
        // Notified under the lock: once the waiter has it, the thread no longer touches this.
        QObject::connect(
            &session, &QThread::finished, &session,
            [this] {
                std::lock_guard lock(mutex);
                ended = true;
                changed.notify_all();
            },
            Qt::DirectConnection);
    }

    bool waitFor(int milliseconds)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                [this] { return ended; });
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
};

} // namespace Vonari
