/*
 * Acquirers loop, testing the state under the lock and then sleeping on a change counter; a
 * release or an abandonment alters the state under the lock, then bumps the counter and wakes all
 * sleepers to test again.
 */
#include "KeyedMutex.h"

#include "Futex.h"
#include "SimClock.h"

#include <dxgi.h>
#include <winbase.h>
#include <winerror.h>

namespace compat {

HRESULT KeyedMutex::acquire(const void* wanter, uint64_t wanted, DWORD milliseconds)
{
    const Deadline deadline(milliseconds);
    for (;;) {
        uint32_t seen = 0;
        {
            std::lock_guard guard(lock);
            // As in DXGI, the surface is in no known state: it must be made again.
            if (abandoned)
                return HRESULT(WAIT_ABANDONED);
            if (holder == wanter)
                return DXGI_ERROR_INVALID_CALL;
            if (holder == nullptr && key == wanted) {
                holder = wanter;
                return S_OK;
            }
            // Read before the lock is dropped: a release after this test makes the counter differ
            // from the value seen, so the wait returns instead of missing the wake.
            seen = changes.load();
        }
        const std::optional<int64_t> left = deadline.realLeft();
        // The time is checked only after the state, so even a spent deadline gets one try.
        if (left == 0)
            return HRESULT(WAIT_TIMEOUT);
        futexWait(changes, seen, left, false);
    }
}

HRESULT KeyedMutex::release(const void* releaser, uint64_t released)
{
    {
        std::lock_guard guard(lock);
        if (holder != releaser)
            return DXGI_ERROR_INVALID_CALL;
        holder = nullptr;
        key = released;
    }
    changed();
    return S_OK;
}

void KeyedMutex::holderGone(const void* gone)
{
    {
        std::lock_guard guard(lock);
        if (holder != gone)
            return;
        holder = nullptr;
        abandoned = true;
    }
    changed();
}

void KeyedMutex::abandon()
{
    {
        std::lock_guard guard(lock);
        holder = nullptr;
        abandoned = true;
    }
    changed();
}

void KeyedMutex::changed()
{
    changes.fetch_add(1);
    futexWakeAll(changes, false);
}

} // namespace compat
