#pragma once

// Bounded formatting into a buffer of wide characters.

#include "winerror.h"
#include "winnt.h"

#include <cstddef>

#define STRSAFE_E_INSUFFICIENT_BUFFER ((HRESULT)0x8007007AL)
#define STRSAFE_E_INVALID_PARAMETER ((HRESULT)0x80070057L)

// The conversions the code uses: %hs (narrow text), %lX and %lx with a flag 0 and a width
// (32-bit values), %s (wide text) and %%; any other is STRSAFE_E_INVALID_PARAMETER. Text that
// does not fit in `units` (with its terminator) is cut there and answers
// STRSAFE_E_INSUFFICIENT_BUFFER; the buffer is always terminated.
HRESULT StringCchPrintfW(WCHAR* destination, size_t units, const WCHAR* format, ...);
