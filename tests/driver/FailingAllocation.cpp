/*
 * Replaces the global non-throwing operator new, which returns null once after
 * failNextNothrowAllocation and otherwise allocates with malloc.
 */
#include "FailingAllocation.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace {

thread_local bool failNext = false;

} // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (std::exchange(failNext, false))
        return nullptr;
    // malloc(0) may return null, which the caller would take for a failure.
    return std::malloc(size == 0 ? 1 : size);
}

namespace Vonari {

void failNextNothrowAllocation()
{
    failNext = true;
}

} // namespace Vonari
