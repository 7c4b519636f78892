#pragma once

// Winsock 2 as far as the links use it. On Linux the calls are a thin layer over the POSIX
// socket calls. They have C++ linkage, unlike on Windows, so that send, recv and getsockopt
// do not collide with the C library's symbols of the same names. A translation unit that
// includes this header must not also include the POSIX socket or poll headers, whose macros
// share these names with other values.

#include <minwindef.h>

typedef UINT_PTR SOCKET;

#define INVALID_SOCKET (SOCKET)(~0)
#define SOCKET_ERROR (-1)
#define WSAAPI

#define SOL_SOCKET 0xffff
#define SO_SNDBUF 0x1001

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
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEWOULDBLOCK (WSABASEERR + 35)
#define WSAENOTSOCK (WSABASEERR + 38)
#define WSAEMSGSIZE (WSABASEERR + 40)
#define WSAENOPROTOOPT (WSABASEERR + 42)
#define WSAEOPNOTSUPP (WSABASEERR + 45)
#define WSAENETDOWN (WSABASEERR + 50)
#define WSAENETUNREACH (WSABASEERR + 51)
#define WSAENETRESET (WSABASEERR + 52)
#define WSAECONNABORTED (WSABASEERR + 53)
#define WSAECONNRESET (WSABASEERR + 54)
#define WSAENOBUFS (WSABASEERR + 55)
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
// The calling thread's last Winsock error, as on Windows.
int WSAAPI WSAGetLastError();
