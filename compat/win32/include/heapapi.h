#pragma once

#include "minwindef.h"

// The process's default heap; a pseudo handle that needs no closing.
HANDLE WINAPI GetProcessHeap();
// Coalesces the heap's free blocks and gives large free ranges back to the system. Returns the
// size of the largest free block, 0 on failure.
SIZE_T WINAPI HeapCompact(HANDLE heap, DWORD flags);
