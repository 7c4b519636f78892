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

// The host's environment, its values read as UTF-8. The value's length without the null; when
// the buffer is too small for it, the length the buffer needs with the null; 0 for an empty
// value, and 0 with ERROR_ENVVAR_NOT_FOUND when the variable is not set.
DWORD WINAPI GetEnvironmentVariableW(const WCHAR* name, WCHAR* buffer, DWORD size);
