#pragma once

#include "base/ThreadAnnotations.h"

#include <mutex>

namespace Vonari {

// A std::mutex that the compiler's lock analysis knows as a lock: members marked GUARDED_BY it
// may be touched only while it is held. MutexLock holds it for a scope, and also lets a
// std::condition_variable wait on it.
class CAPABILITY("mutex") Mutex
{
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool tryLock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

    // Tells the analysis that the caller holds this lock where it cannot see it taken: inside a
    // wait's predicate, which the wait calls with the lock held, or once the lock went to a
    // holder the analysis does not follow. Checks nothing when the program runs.
    void assertHeld() const ASSERT_CAPABILITY(this) {}

private:
    friend class MutexLock;

    std::mutex mutex_;
};

} // namespace Vonari
