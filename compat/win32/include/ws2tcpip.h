#pragma once

// The TCP/IP additions to Winsock 2 that the links use, and the calls of winsock2.h that
// open, bind and accept sockets (see winsock2.h for why they are here).

#include <winsock2.h>
#include <ws2def.h>
#include <ws2ipdef.h>

#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
// No other socket may bind the address, whatever it asks for.
#define SO_EXCLUSIVEADDRUSE ((int)(~SO_REUSEADDR))

#define IOCPARM_MASK 0x7f
#define _IOW(x, y, t) (IOC_IN | (((LONG)sizeof(t) & IOCPARM_MASK) << 16) | ((x) << 8) | (y))
// Windows' value, which sizes the argument as its 32-bit u_long.
#define FIONBIO _IOW('f', 126, ULONG)

static_assert(FIONBIO == 0x8004667Eu);

SOCKET WSAAPI socket(int af, int type, int protocol);
int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen);
int WSAAPI listen(SOCKET s, int backlog);
// Blocks until the connection is made, or refused, when s is blocking; a non-blocking s fails
// with WSAEWOULDBLOCK and finishes in the background, reported writable once it is made.
int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen);
// Blocks until a connection comes in; the new socket is blocking or not as s is. Closing s, or
// shutting it down, from another thread makes a waiting accept fail with WSAEINTR.
SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen);
int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen);
int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen);
int WSAAPI shutdown(SOCKET s, int how);
// Only FIONBIO: a non-zero argument makes the socket's calls fail with WSAEWOULDBLOCK rather
// than wait.
int WSAAPI ioctlsocket(SOCKET s, long cmd, u_long* argp);
u_short WSAAPI htons(u_short hostshort);
u_short WSAAPI ntohs(u_short netshort);
