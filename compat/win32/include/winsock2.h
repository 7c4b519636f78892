#pragma once

// Winsock 2 as far as the links use it. On Linux the calls are a thin layer over the POSIX
// socket calls. They have C++ linkage, unlike on Windows, so that send, recv and getsockopt
// do not collide with the C library's symbols of the same names. A translation unit that
// includes this header must not also include the POSIX socket or poll headers, whose macros
// share these names with other values.
//
// The calls that open, bind and accept sockets, with the address records and the constants
// they take, are declared in ws2def.h and ws2tcpip.h, which this header does not include as
// Windows' does: their names and signatures are those of the C library's own, so a
// translation unit that has to sit beside the POSIX headers (a third-party server in the
// benchmarks) can still use this one. On Windows ws2tcpip.h brings in all of winsock2.h, so
// code that includes it for those calls builds there too.

#include <guiddef.h>
#include <minwindef.h>

#include <cstddef>

typedef UINT_PTR SOCKET;
// As on Windows, and as the C library's BSD types name them too; u_long is 64 bits wide here.
typedef unsigned short u_short;
typedef unsigned long u_long;

#define INVALID_SOCKET (SOCKET)(~0)
#define SOCKET_ERROR (-1)
#define WSAAPI

#define SOL_SOCKET 0xffff
#define SO_SNDBUF 0x1001

#define SD_RECEIVE 0x00
#define SD_SEND 0x01
#define SD_BOTH 0x02

#define POLLERR 0x0001
#define POLLHUP 0x0002
#define POLLNVAL 0x0004
#define POLLWRNORM 0x0010
#define POLLRDNORM 0x0100

typedef struct pollfd
{
    SOCKET fd;
    SHORT events;
    SHORT revents;
} WSAPOLLFD, *PWSAPOLLFD, *LPWSAPOLLFD;

static_assert(sizeof(WSAPOLLFD) == 2 * sizeof(SOCKET));

#define WSABASEERR 10000
#define WSAEINTR (WSABASEERR + 4)
#define WSAEBADF (WSABASEERR + 9)
#define WSAEACCES (WSABASEERR + 13)
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEMFILE (WSABASEERR + 24)
#define WSAEWOULDBLOCK (WSABASEERR + 35)
#define WSAENOTSOCK (WSABASEERR + 38)
#define WSAEMSGSIZE (WSABASEERR + 40)
#define WSAENOPROTOOPT (WSABASEERR + 42)
#define WSAEPROTONOSUPPORT (WSABASEERR + 43)
#define WSAESOCKTNOSUPPORT (WSABASEERR + 44)
#define WSAEOPNOTSUPP (WSABASEERR + 45)
#define WSAEAFNOSUPPORT (WSABASEERR + 47)
#define WSAEADDRINUSE (WSABASEERR + 48)
#define WSAEADDRNOTAVAIL (WSABASEERR + 49)
#define WSAENETDOWN (WSABASEERR + 50)
#define WSAENETUNREACH (WSABASEERR + 51)
#define WSAENETRESET (WSABASEERR + 52)
#define WSAECONNABORTED (WSABASEERR + 53)
#define WSAECONNRESET (WSABASEERR + 54)
#define WSAENOBUFS (WSABASEERR + 55)
#define WSAEISCONN (WSABASEERR + 56)
#define WSAENOTCONN (WSABASEERR + 57)
#define WSAESHUTDOWN (WSABASEERR + 58)
#define WSAETIMEDOUT (WSABASEERR + 60)
#define WSAEHOSTUNREACH (WSABASEERR + 65)

#define IOC_VENDOR 0x18000000
#define IOC_OUT 0x40000000
#define IOC_IN 0x80000000
#define IOC_INOUT (IOC_IN | IOC_OUT)
#define _WSAIOW(x, y) (IOC_IN | (x) | (y))
#define _WSAIORW(x, y) (IOC_INOUT | (x) | (y))

#define MAX_PROTOCOL_CHAIN 7
#define WSAPROTOCOL_LEN 255
// In place of the family, type and protocol: take them from the protocol record.
#define FROM_PROTOCOL_INFO (-1)

typedef struct _WSAPROTOCOLCHAIN
{
    int ChainLen;
    DWORD ChainEntries[MAX_PROTOCOL_CHAIN];
} WSAPROTOCOLCHAIN, *LPWSAPROTOCOLCHAIN;

// What WSADuplicateSocketW fills in and WSASocketW turns into a new descriptor.
// dwProviderReserved belongs to the provider that filled the record.
typedef struct _WSAPROTOCOL_INFOW
{
    DWORD dwServiceFlags1;
    DWORD dwServiceFlags2;
    DWORD dwServiceFlags3;
    DWORD dwServiceFlags4;
    DWORD dwProviderFlags;
    GUID ProviderId;
    DWORD dwCatalogEntryId;
    WSAPROTOCOLCHAIN ProtocolChain;
    int iVersion;
    int iAddressFamily;
    int iMaxSockAddr;
    int iMinSockAddr;
    int iSocketType;
    int iProtocol;
    int iProtocolMaxOffset;
    int iNetworkByteOrder;
    int iSecurityScheme;
    DWORD dwMessageSize;
    DWORD dwProviderReserved;
    WCHAR szProtocol[WSAPROTOCOL_LEN + 1];
} WSAPROTOCOL_INFOW, *LPWSAPROTOCOL_INFOW;

static_assert(sizeof(WSAPROTOCOLCHAIN) == 32);
static_assert(sizeof(WSAPROTOCOL_INFOW) == 628);
static_assert(offsetof(WSAPROTOCOL_INFOW, ProtocolChain) == 40);
static_assert(offsetof(WSAPROTOCOL_INFOW, dwProviderReserved) == 112);
static_assert(offsetof(WSAPROTOCOL_INFOW, szProtocol) == 116);

typedef unsigned int GROUP;

struct _OVERLAPPED;
typedef struct _OVERLAPPED WSAOVERLAPPED, *LPWSAOVERLAPPED;
typedef void(CALLBACK* LPWSAOVERLAPPED_COMPLETION_ROUTINE)(DWORD dwError, DWORD cbTransferred,
                                                           LPWSAOVERLAPPED lpOverlapped,
                                                           DWORD dwFlags);

// A send never raises SIGPIPE: a peer that has gone is a WSAECONNRESET like on Windows.
int WSAAPI send(SOCKET s, const char* buf, int len, int flags);
int WSAAPI recv(SOCKET s, char* buf, int len, int flags);
int WSAAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen);
int WSAAPI WSAPoll(LPWSAPOLLFD fdArray, ULONG fds, INT timeout);
int WSAAPI WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer,
                    LPVOID lpvOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbBytesReturned,
                    LPWSAOVERLAPPED lpOverlapped,
                    LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine);
// Fills the record for a descriptor of its own on the same socket, to be made by WSASocketW.
// Here only this process can take it up.
int WSAAPI WSADuplicateSocketW(SOCKET s, DWORD dwProcessId, LPWSAPROTOCOL_INFOW lpProtocolInfo);
// Only the form that takes up a WSADuplicateSocketW record is modelled: FROM_PROTOCOL_INFO for
// family, type and protocol, no group and no flags. The new descriptor is not inherited by
// child processes, and it shares everything but itself (options, non-blocking mode) with the
// source; the connection ends once its last descriptor is closed.
SOCKET WSAAPI WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                         GROUP g, DWORD dwFlags);
int WSAAPI closesocket(SOCKET s);
// The calling thread's last Winsock error, as on Windows.
int WSAAPI WSAGetLastError();
