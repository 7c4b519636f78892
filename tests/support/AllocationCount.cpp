/*
 * Replaces the global operator new and delete with malloc and free, and counts the news while a
 * measurement runs: thread-local state for the calling thread, atomics for another one. Each
 * measurement zeroes its count, switches counting on, runs the work and switches it off again.
 */
#include "support/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

thread_local bool counting = false;
thread_local int allocations = 0;
// The other thread being counted, if any.
std::atomic<std::thread::id> watched{};
std::atomic<int> watchedAllocations{0};

} // namespace

void* operator new(std::size_t size)
{
    if (counting)
        ++allocations;
    else if (watched.load(std::memory_order_relaxed) == std::this_thread::get_id())
        watchedAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, which here would read as out of memory, so an empty
    // request takes one byte.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace Vonari {

int allocationsDuring(const std::function<void()>& work)
{
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations;
}

int allocationsOnThreadDuring(std::thread::id thread, const std::function<void()>& work)
{
    watchedAllocations = 0;
    watched = thread;
    work();
    // A default id belongs to no running thread, so nothing matches it from here on.
    watched = std::thread::id();
    return watchedAllocations;
}

} // namespace Vonari
