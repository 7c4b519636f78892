#pragma once

// The keyed mutex of a shared texture, which every device's view of the texture shares: who
// holds it, the key it was last released with, and whether a holder went away with it. An
// abandoned mutex stays so for the life of the texture: nobody takes it again.

#include <winnt.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace compat {

class KeyedMutex
{
public:
    // Waits on the machine's clock until nobody holds it and it was last released with `key`:
    // S_OK, and `holder` holds it; WAIT_TIMEOUT after `milliseconds`; WAIT_ABANDONED at once,
    // holding nothing, once a holder went away with it. DXGI_ERROR_INVALID_CALL when `holder`
    // holds it already.
    HRESULT acquire(const void* holder, uint64_t key, DWORD milliseconds);
    // DXGI_ERROR_INVALID_CALL unless `holder` holds it.
    HRESULT release(const void* holder, uint64_t key);
    // The holder's view of the texture is gone: a held mutex is abandoned.
    void holderGone(const void* holder);
    // Abandoned whoever holds it, as when the holder's device is lost.
    void abandon();

private:
    void changed();

    std::mutex lock;
    // Guarded by the lock.
    const void* holder = nullptr;
    uint64_t key = 0;
    bool abandoned = false;
    // Counts the changes; waiters sleep on it.
    std::atomic<uint32_t> changes{0};
};

} // namespace compat
