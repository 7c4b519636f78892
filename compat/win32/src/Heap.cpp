#include "Failures.h"

#include <errhandlingapi.h>
#include <heapapi.h>
#include <winerror.h>

#include <cstdint>
#include <malloc.h>

namespace {

// The one heap there is: the C library's allocator, all of its arenas.
const HANDLE kProcessHeap = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0x50484541));

// The Windows heap hands large blocks straight to the system and decommits large free ranges,
// so what a finished thread freed does not stay with the process. The C library's allocator
// would keep it: it raises its thresholds as big blocks come and go, after which each
// thread's arena keeps the megabytes it once held. Fixed thresholds make it behave like the
// heap the code is written for, in every program built over this layer.
constexpr int kLargeBlockBytes = 512 * 1024;
const bool kWindowsHeapPolicy = [] {
    mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kLargeBlockBytes);
    return true;
}();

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
    if (compat::failsByInjection("HeapCompact"))
        return 0;
    if (heap != kProcessHeap || flags != 0) {
        SetLastError(heap != kProcessHeap ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return 0;
    }
    malloc_trim(0);
    const SIZE_T freeBytes = mallinfo2().fordblks;
    return freeBytes > 0 ? freeBytes : 1;
}
