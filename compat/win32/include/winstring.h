#pragma once

// Windows Runtime strings, as far as the code here makes them: a reference to text the caller
// keeps alive, with a header the caller owns (no allocation, nothing to delete).

#include "hstring.h"
#include "winnt.h"

// The text must end with a zero at `length`; E_INVALIDARG otherwise, and for a missing header
// or handle.
HRESULT WINAPI WindowsCreateStringReference(PCWSTR sourceString, UINT32 length,
                                            HSTRING_HEADER* hstringHeader, HSTRING* string);
