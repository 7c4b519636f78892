#pragma once

// The Windows Runtime's string handle, and the header a string reference lives in: the caller
// owns the header, which holds what the runtime knows of the reference.

#include "basetsd.h"
#include "winnt.h"

typedef struct HSTRING__
{
    int unused;
} HSTRING__;
typedef HSTRING__* HSTRING;

typedef struct HSTRING_HEADER
{
    union
    {
        PVOID Reserved1;
        char Reserved2[24];
    } Reserved;
} HSTRING_HEADER;

static_assert(sizeof(HSTRING_HEADER) == 24);
