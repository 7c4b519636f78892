#include <heapapi.h>

#include <cstdint>
#include <malloc.h>

namespace {

// The one heap there is: the C library's allocator, all of its arenas.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x50484541));

} // namespace

HANDLE WINAPI GetProcessHeap()
{
    return kProcessHeap;
}

// The C library keeps what threads freed in per-thread arenas; trimming hands the free pages of
// every arena back to the system, as compacting a heap decommits its large free ranges. The
// allocator does not tell its largest free block, so the answer is the free total, which is
// no smaller.
SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags)
{
    if (heap != kProcessHeap || flags != 0)
        return 0;
    malloc_trim(0);
    const SIZE_T freeBytes = mallinfo2().fordblks;
    return freeBytes > 0 ? freeBytes : 1;
}
