/*
 * Ties an SRWLOCK to a C++ scope, so that early returns release it too.
 */
#pragma once

#include <windows.h>

namespace Vonari {

// Holds a slim reader/writer lock, shared or exclusive, for its scope.
class SlimLockGuard
{
public:
    enum class Mode
    {
        Shared,
        Exclusive
    };

    SlimLockGuard(SRWLOCK& lock, Mode mode)
        : lock(lock)
        , mode(mode)
    {
        // Slim locks are not recursive: a thread that already holds this one must not construct a
        // second guard on it.
        if (mode == Mode::Shared)
            AcquireSRWLockShared(&lock);
        else
            AcquireSRWLockExclusive(&lock);
    }

    ~SlimLockGuard()
    {
        if (mode == Mode::Shared)
            ReleaseSRWLockShared(&lock);
        else
            ReleaseSRWLockExclusive(&lock);
    }

    // A copy would release the lock twice.
    SlimLockGuard(const SlimLockGuard&) = delete;
    SlimLockGuard& operator=(const SlimLockGuard&) = delete;

private:
    SRWLOCK& lock;
    // Fixed for life, since the release must match the acquisition.
    const Mode mode;
};

} // namespace Vonari
