#pragma once

#include "base/Mutex.h"
#include "base/MutexLock.h"

#include <functional>

namespace Vonari {

class UsbLink;
class UsbSessionManager;

// What joins a cable link to the session manager that made it, shared by both, since either
// may go first: the link when its client session deletes it, the manager when the listener
// drops the session while a client session still holds the link. Every call of the link into
// the manager runs under the tie's lock, and cutting takes that lock, so that no call outlives
// the cut. Nothing under the lock waits for the pipe: a cut on the USB event thread must not
// wait for room that only that thread's completions make.
//
// Lock order: a tie's lock, then the manager's session lock.
class UsbLinkTie
{
public:
    UsbLinkTie(UsbSessionManager& manager, UsbLink& link);
    UsbLinkTie(const UsbLinkTie&) = delete;
    UsbLinkTie& operator=(const UsbLinkTie&) = delete;

    // The manager's side, once it has let go of the link, never under its session lock: no
    // call of the link reaches the manager from now on, and the link, while it still exists,
    // reports itself closed.
    void cut() EXCLUDES(mutex_);

    // The link's side, when it detaches or goes: the manager drops the link when it is still
    // the current one, and no call of the link reaches the manager from now on.
    void release(bool linkGoing) EXCLUDES(mutex_);

    // The link's side, when one of its Data frames found no room in time: a stream with a hole
    // in it must not go on, so the manager ends the session when the link is still the current
    // one, and the link is cut as by the manager. Never under the link's own locks.
    void endStalled() EXCLUDES(mutex_);

    // Runs call(manager) under the lock; fallback once cut or released.
    template <typename Result, typename Call>
    Result withManager(Result fallback, Call call) EXCLUDES(mutex_)
    {
        MutexLock lock(mutex_);
        return manager_ != nullptr ? call(*manager_) : fallback;
    }

private:
    // Returns the link's disconnected handler, for the caller to run once it has unlocked.
    std::function<void()> cutLocked() REQUIRES(mutex_);

    Mutex mutex_;
    UsbSessionManager* manager_ GUARDED_BY(mutex_);
    UsbLink* link_ GUARDED_BY(mutex_);
};

} // namespace Vonari
