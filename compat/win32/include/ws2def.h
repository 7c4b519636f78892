#pragma once

// Address families, protocols and the generic socket address, as Windows declares them.

#include <minwindef.h>

typedef USHORT ADDRESS_FAMILY;

#define AF_INET 2
#define AF_INET6 23

#define SOCK_STREAM 1

#define IPPROTO_TCP 6
#define IPPROTO_IPV6 41

// At level IPPROTO_TCP.
#define TCP_NODELAY 0x0001

typedef struct sockaddr
{
    ADDRESS_FAMILY sa_family;
    CHAR sa_data[14];
} SOCKADDR, *PSOCKADDR, *LPSOCKADDR;

static_assert(sizeof(SOCKADDR) == 16);
