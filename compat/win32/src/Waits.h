#pragma once

// Waking waiters: each object's own word for waits on that object alone, and a bell for waits
// on several objects at once.

#include "HandleTable.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>

namespace compat {

// Rung whenever an object it serves may have become signalled, while anybody waits on it.
struct Bell
{
    std::atomic<uint32_t> rings;
    std::atomic<uint32_t> waiters;
};

// Wakes whoever waits on the object, once its state changed.
void announce(Waitable& object);

// Waits until any of the objects is signalled (WAIT_OBJECT_0 plus the lowest index) or the
// time-out passes (WAIT_TIMEOUT); at most MAXIMUM_WAIT_OBJECTS of them.
DWORD waitForAny(std::span<Waitable* const> objects, DWORD milliseconds);
// The object's waitable side; null with ERROR_INVALID_HANDLE for an object that cannot be
// waited on, and null for no object (whose lookup set the error).
Waitable* waitableOf(const std::shared_ptr<KernelObject>& object);

} // namespace compat
