#pragma once

// The TCP tables of the IP helper, as far as the listeners and their owning processes: read
// from the host's own tables of its network namespace, each socket's owner being the first
// host process found holding it (0 when none can be seen).

#include "minwindef.h"
#include "winnt.h"
#include "ws2def.h"

#define ANY_SIZE 1

#define MIB_TCP_STATE_LISTEN 2

typedef enum _TCP_TABLE_CLASS {
    TCP_TABLE_BASIC_LISTENER,
    TCP_TABLE_BASIC_CONNECTIONS,
    TCP_TABLE_BASIC_ALL,
    TCP_TABLE_OWNER_PID_LISTENER,
    TCP_TABLE_OWNER_PID_CONNECTIONS,
    TCP_TABLE_OWNER_PID_ALL,
    TCP_TABLE_OWNER_MODULE_LISTENER,
    TCP_TABLE_OWNER_MODULE_CONNECTIONS,
    TCP_TABLE_OWNER_MODULE_ALL,
} TCP_TABLE_CLASS;

// Addresses and ports in network byte order, each port in the low 16 bits of its DWORD.
typedef struct _MIB_TCPROW_OWNER_PID
{
    DWORD dwState;
    DWORD dwLocalAddr;
    DWORD dwLocalPort;
    DWORD dwRemoteAddr;
    DWORD dwRemotePort;
    DWORD dwOwningPid;
} MIB_TCPROW_OWNER_PID, *PMIB_TCPROW_OWNER_PID;

typedef struct _MIB_TCPTABLE_OWNER_PID
{
    DWORD dwNumEntries;
    MIB_TCPROW_OWNER_PID table[ANY_SIZE];
} MIB_TCPTABLE_OWNER_PID, *PMIB_TCPTABLE_OWNER_PID;

typedef struct _MIB_TCP6ROW_OWNER_PID
{
    UCHAR ucLocalAddr[16];
    DWORD dwLocalScopeId;
    DWORD dwLocalPort;
    UCHAR ucRemoteAddr[16];
    DWORD dwRemoteScopeId;
    DWORD dwRemotePort;
    DWORD dwState;
    DWORD dwOwningPid;
} MIB_TCP6ROW_OWNER_PID, *PMIB_TCP6ROW_OWNER_PID;

typedef struct _MIB_TCP6TABLE_OWNER_PID
{
    DWORD dwNumEntries;
    MIB_TCP6ROW_OWNER_PID table[ANY_SIZE];
} MIB_TCP6TABLE_OWNER_PID, *PMIB_TCP6TABLE_OWNER_PID;

static_assert(sizeof(MIB_TCPROW_OWNER_PID) == 24 && sizeof(MIB_TCPTABLE_OWNER_PID) == 28);
static_assert(sizeof(MIB_TCP6ROW_OWNER_PID) == 56 && sizeof(MIB_TCP6TABLE_OWNER_PID) == 60);

// TCP_TABLE_OWNER_PID_LISTENER for AF_INET or AF_INET6 only (else ERROR_INVALID_PARAMETER);
// the answer is the error: with no table or too small a one ERROR_INSUFFICIENT_BUFFER and the
// size to offer in *size, which leaves room for 16 rows more than there are. Sorted by local address and port when `order` is set.
DWORD WINAPI GetExtendedTcpTable(PVOID table, PDWORD size, BOOL order, ULONG family,
                                 TCP_TABLE_CLASS tableClass, ULONG reserved);
