#pragma once

// Local memory (part of <winbase.h>), as far as programs free what the system hands them.

#include "basetsd.h"
#include "minwindef.h"

typedef HANDLE HLOCAL;

// Null on success, and for null; the block itself, with ERROR_INVALID_HANDLE, for memory the
// system did not hand this process or that is freed already.
HLOCAL WINAPI LocalFree(HLOCAL memory);
