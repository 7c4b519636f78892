/*
 * Compacts the process's default heap; other heaps are not touched.
 */
#include "windows/ProcessHeap.h"

#include <windows.h>

namespace Vonari {

void releaseFreedHeapMemory()
{
    HeapCompact(GetProcessHeap(), 0);
}

} // namespace Vonari
