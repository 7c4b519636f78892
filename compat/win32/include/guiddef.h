#pragma once

// The globally unique identifier record, laid out as Windows lays it out.

#include "minwindef.h"

typedef struct _GUID
{
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID;

static_assert(sizeof(GUID) == 16);
