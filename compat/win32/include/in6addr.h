#pragma once

// An IPv6 address, as Windows declares it.

#include <minwindef.h>

typedef struct in6_addr
{
    union
    {
        UCHAR Byte[16];
        USHORT Word[8];
    } u;
} IN6_ADDR, *PIN6_ADDR, *LPIN6_ADDR;

#define s6_addr u.Byte

static_assert(sizeof(IN6_ADDR) == 16);
