#pragma once

// Global memory (part of <winbase.h>), as the clipboard takes it. Only movable memory is
// modelled; a block is locked and unlocked as a counted pair.

#include "basetsd.h"
#include "minwindef.h"

typedef HANDLE HGLOBAL;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040

// Null with ERROR_INVALID_PARAMETER for flags other than GMEM_MOVEABLE and GMEM_ZEROINIT.
HGLOBAL WINAPI GlobalAlloc(UINT flags, SIZE_T bytes);
// The block's memory, null with ERROR_INVALID_HANDLE for no block of this process.
LPVOID WINAPI GlobalLock(HGLOBAL memory);
// Nonzero while the block stays locked; 0 with ERROR_SUCCESS once unlocked, 0 with
// ERROR_NOT_LOCKED when it was not locked.
BOOL WINAPI GlobalUnlock(HGLOBAL memory);
// Null on success, the block itself on failure (ERROR_INVALID_HANDLE), also for a block the
// clipboard holds: that one is the system's to free.
HGLOBAL WINAPI GlobalFree(HGLOBAL memory);
SIZE_T WINAPI GlobalSize(HGLOBAL memory);
