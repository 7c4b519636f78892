#pragma once

// The process's standard handles.

#include "minwinbase.h"
#include "winnt.h"

#define STD_INPUT_HANDLE ((DWORD)-10)
#define STD_OUTPUT_HANDLE ((DWORD)-11)
#define STD_ERROR_HANDLE ((DWORD)-12)

// Thin over descriptors 0, 1 and 2: null when the descriptor is closed, as for a process started
// without that handle; INVALID_HANDLE_VALUE with ERROR_INVALID_HANDLE for any other number. The
// handles need no closing, and GetFileType is the one call that takes them.
HANDLE WINAPI GetStdHandle(DWORD stdHandle);
