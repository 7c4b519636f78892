#pragma once

// Waking waiters: each object's own word for waits on that object alone, and a bell for waits
// on several objects at once.

#include "HandleTable.h"

#include <atomic>
#include <cstdint>

namespace compat {

// Rung whenever an object it serves may have become signalled, while anybody waits on it.
struct Bell
{
    std::atomic<uint32_t> rings;
    std::atomic<uint32_t> waiters;
};

// Wakes whoever waits on the object, once its state changed.
void announce(Waitable& object);

} // namespace compat
