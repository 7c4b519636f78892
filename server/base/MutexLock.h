#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <mutex>

namespace Vonari {

// Holds a Mutex from its construction to its destruction, or to unlock.
class SCOPED_CAPABILITY MutexLock
{
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex)
        : held_(mutex.mutex_)
    {
    }
    ~MutexLock() RELEASE() {}

    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    // Lets the mutex go before the scope ends.
    void unlock() RELEASE() { held_.unlock(); }

    // What a std::condition_variable waits with. The wait lets the mutex go and holds it again
    // before it returns, so the analysis rightly sees it held throughout.
    std::unique_lock<std::mutex>& native() { return held_; }

private:
    std::unique_lock<std::mutex> held_;
};

} // namespace Vonari
