#pragma once

// The globally unique identifier record, laid out as Windows lays it out.

#include "minwindef.h"

#include <cstring>

typedef struct _GUID
{
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
} GUID;

static_assert(sizeof(GUID) == 16);

typedef GUID IID;
#define REFGUID const GUID&
#define REFIID const IID&

inline int IsEqualGUID(REFGUID a, REFGUID b)
{
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

inline bool operator==(REFGUID a, REFGUID b)
{
    return IsEqualGUID(a, b) != 0;
}

inline bool operator!=(REFGUID a, REFGUID b)
{
    return !(a == b);
}

// A named GUID. On Windows the definition is made only where <initguid.h> comes first; here
// every use defines it, once for the program, as an inline variable.
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                            \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
