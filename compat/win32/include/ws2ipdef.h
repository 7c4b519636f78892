#pragma once

// The IPv6 socket address and options, where Windows declares them.

#include <in6addr.h>
#include <ws2def.h>

#include <cstddef>

typedef struct sockaddr_in6
{
    ADDRESS_FAMILY sin6_family;
    USHORT sin6_port; // network order
    ULONG sin6_flowinfo;
    IN6_ADDR sin6_addr;
    ULONG sin6_scope_id;
} SOCKADDR_IN6, *PSOCKADDR_IN6, *LPSOCKADDR_IN6;

static_assert(sizeof(SOCKADDR_IN6) == 28);
static_assert(offsetof(SOCKADDR_IN6, sin6_addr) == 8);

// At level IPPROTO_IPV6: 0 lets IPv4 peers reach the socket as mapped addresses.
#define IPV6_V6ONLY 27
