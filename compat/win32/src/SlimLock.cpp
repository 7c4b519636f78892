// Slim reader/writer locks in the lock's own pointer-sized word, as on Windows: a zeroed lock is
// unlocked and nothing needs freeing. The low 32 bits hold the state, and waiters sleep on them.
// Acquiring is an acquire operation on the word and releasing a release, which is also how the
// thread sanitizer sees the lock's ordering.

#include "Futex.h"

#include <synchapi.h>

#include <atomic>

namespace {

constexpr uint32_t kReaders = 0x3FFFFFFF; // the count of shared owners
constexpr uint32_t kWriter = 0x40000000;
constexpr uint32_t kWaiters = 0x80000000; // somebody sleeps; a release wakes all

static_assert(sizeof(SRWLOCK) >= sizeof(uint32_t) && alignof(SRWLOCK) >= alignof(uint32_t));

std::atomic<uint32_t>& stateOf(PSRWLOCK lock)
{
    // The lock's storage is the word; nothing reads Ptr as a pointer.
    return *static_cast<std::atomic<uint32_t>*>(static_cast<void*>(lock));
}

// Takes the lock while `free` says the state allows it; `seen` follows the state.
template <typename Free, typename Taken>
bool tryTake(std::atomic<uint32_t>& state, uint32_t& seen, Free free, Taken taken)
{
    while (free(seen)) {
        if (state.compare_exchange_weak(seen, taken(seen), std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return true;
    }
    return false;
}

// Takes the lock, else marks a waiter and sleeps until the state changes.
template <typename Free, typename Taken>
void acquire(std::atomic<uint32_t>& state, Free free, Taken taken)
{
    uint32_t seen = state.load(std::memory_order_relaxed);
    while (!tryTake(state, seen, free, taken)) {
        if ((seen & kWaiters) == 0 &&
            !state.compare_exchange_weak(seen, seen | kWaiters, std::memory_order_relaxed))
            continue;
        compat::futexWait(state, seen | kWaiters, std::nullopt, false);
        seen = state.load(std::memory_order_relaxed);
    }
}

bool exclusiveFree(uint32_t state)
{
    return (state & (kReaders | kWriter)) == 0;
}

bool sharedFree(uint32_t state)
{
    return (state & kWriter) == 0;
}

uint32_t withWriter(uint32_t state)
{
    return state | kWriter;
}

uint32_t withReader(uint32_t state)
{
    return state + 1;
}

void wakeWaiters(std::atomic<uint32_t>& state)
{
    state.fetch_and(~kWaiters, std::memory_order_relaxed);
    compat::futexWakeAll(state, false);
}

} // namespace

void WINAPI InitializeSRWLock(PSRWLOCK lock)
{
    *lock = SRWLOCK_INIT;
}

void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock)
{
    acquire(stateOf(lock), exclusiveFree, withWriter);
}

void WINAPI AcquireSRWLockShared(PSRWLOCK lock)
{
    acquire(stateOf(lock), sharedFree, withReader);
}

BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK lock)
{
    uint32_t seen = stateOf(lock).load(std::memory_order_relaxed);
    return tryTake(stateOf(lock), seen, exclusiveFree, withWriter) ? TRUE : FALSE;
}

BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK lock)
{
    uint32_t seen = stateOf(lock).load(std::memory_order_relaxed);
    return tryTake(stateOf(lock), seen, sharedFree, withReader) ? TRUE : FALSE;
}

void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock)
{
    std::atomic<uint32_t>& state = stateOf(lock);
    if ((state.fetch_and(~kWriter, std::memory_order_release) & kWaiters) != 0)
        wakeWaiters(state);
}

void WINAPI ReleaseSRWLockShared(PSRWLOCK lock)
{
    std::atomic<uint32_t>& state = stateOf(lock);
    const uint32_t before = state.fetch_sub(1, std::memory_order_release);
    if ((before & kReaders) == 1 && (before & kWaiters) != 0)
        wakeWaiters(state);
}
