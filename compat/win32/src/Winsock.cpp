// Winsock over POSIX sockets. Its errors are the thread's last error, as on Windows, where
// WSAGetLastError reads what GetLastError reads.

#include "Failures.h"
#include "PosixSocket.h"

#include <errhandlingapi.h>
#include <mstcpip.h>
#include <windows.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>
#include <vector>

namespace {

struct ErrorMapping
{
    int posix;
    int winsock;
};

// failFromErrno searches this from the top and stops at the first row that matches. Several errnos
// may share one Winsock code: EBADF and ENOTSOCK both become WSAENOTSOCK, EMFILE and ENFILE both
// WSAEMFILE.
constexpr ErrorMapping kErrors[] = {
    {EAGAIN, WSAEWOULDBLOCK},
    {EINTR, WSAEINTR},
    {EBADF, WSAENOTSOCK},
    {ENOTSOCK, WSAENOTSOCK},
    {EFAULT, WSAEFAULT},
    {EACCES, WSAEACCES},
    {EINVAL, WSAEINVAL},
    {EMFILE, WSAEMFILE},
    {ENFILE, WSAEMFILE},
    {EMSGSIZE, WSAEMSGSIZE},
    {ENOPROTOOPT, WSAENOPROTOOPT},
    {EOPNOTSUPP, WSAEOPNOTSUPP},
    {EPROTONOSUPPORT, WSAEPROTONOSUPPORT},
    {EAFNOSUPPORT, WSAEAFNOSUPPORT},
    {EADDRINUSE, WSAEADDRINUSE},
    {EADDRNOTAVAIL, WSAEADDRNOTAVAIL},
    {EISCONN, WSAEISCONN},
    {ENETDOWN, WSAENETDOWN},
    {ENETUNREACH, WSAENETUNREACH},
    {ENETRESET, WSAENETRESET},
    {ECONNABORTED, WSAECONNABORTED},
    {ECONNRESET, WSAECONNRESET},
    // Linux reports a send to a peer that has reset as EPIPE once the reset has been seen.
    {EPIPE, WSAECONNRESET},
    {ENOBUFS, WSAENOBUFS},
    {ENOTCONN, WSAENOTCONN},
    {ETIMEDOUT, WSAETIMEDOUT},
    {EHOSTUNREACH, WSAEHOSTUNREACH},
};

// Stores the error and returns SOCKET_ERROR, so that a function returning int can end with one
// `return fail(...)`. Functions that return a SOCKET ignore the result and return INVALID_SOCKET
// themselves.
int fail(int error)
{
    SetLastError(DWORD(error));
    return SOCKET_ERROR;
}

// An errno without a Winsock counterpart passes through: it lies below every WSAE code,
// so it can never pass for one, and it still names the cause.
int failFromErrno()
{
    // Copied before anything else runs, as a later call may overwrite errno.
    const int error = errno;
    const auto* mapping = std::ranges::find_if(
        kErrors, [error](const ErrorMapping& m) { return m.posix == error; });
    // EPIPE, for example, comes out as WSAECONNRESET (10054), while EIO, which has no row, stays
    // 5.
    return fail(mapping != std::end(kErrors) ? mapping->winsock : error);
}

// Narrows a SOCKET to a POSIX descriptor. INVALID_SOCKET and other values above INT_MAX become -1,
// which is never an open descriptor; a plain cast could cut such a value down to the number of
// some unrelated open one.
int descriptor(SOCKET s)
{
    return s <= SOCKET(INT_MAX) ? int(s) : -1;
}

struct PollMapping
{
    SHORT winsock;
    unsigned flag;
};

// WSAPoll reads this table in both directions: from the caller's events to the flags to wait for,
// and from the flags seen back to revents. A new row therefore serves both, but can be asked for
// only if kRequestableEvents has its bit too.
constexpr PollMapping kPollFlags[] = {
    {POLLRDNORM, PosixSocket::Readable}, {POLLWRNORM, PosixSocket::Writable},
    {POLLERR, PosixSocket::Failed},      {POLLHUP, PosixSocket::HungUp},
    {POLLNVAL, PosixSocket::Invalid},
};

// POLLERR, POLLHUP and POLLNVAL are results only: they may appear in revents, but WSAPoll refuses
// a request that names them.
constexpr SHORT kRequestableEvents = POLLRDNORM | POLLWRNORM;

struct OptionMapping
{
    int level;
    int name;
    PosixSocket::IntOption option;
};

// The integer options that getsockopt and setsockopt share. Level and name are matched together,
// since option numbers are only unique within their level.
constexpr OptionMapping kIntOptions[] = {
    {SOL_SOCKET, SO_SNDBUF, PosixSocket::IntOption::SendBuffer},
    {SOL_SOCKET, SO_KEEPALIVE, PosixSocket::IntOption::KeepAlive},
    {IPPROTO_TCP, TCP_NODELAY, PosixSocket::IntOption::NoDelay},
    {IPPROTO_IPV6, IPV6_V6ONLY, PosixSocket::IntOption::V6Only},
};

// The row for the option, or null when there is none, which both callers answer with
// WSAENOPROTOOPT.
const OptionMapping* intOption(int level, int name)
{
    const auto* mapping = std::ranges::find_if(
        kIntOptions, [&](const OptionMapping& m) { return m.level == level && m.name == name; });
    return mapping != std::end(kIntOptions) ? mapping : nullptr;
}

// Swaps the two bytes on a little-endian machine and does nothing on a big-endian one. The swap is
// its own inverse, so the same function converts to and from network order and serves both htons
// and ntohs.
u_short networkOrder(u_short value)
{
    if constexpr (std::endian::native == std::endian::big)
        return value;
    // The shifts are done in int, and the cast drops what lies above 16 bits: port 8080 is 0x1F90,
    // the two halves combine to 0x1F901F, and 0x901F is left.
    return u_short((value >> 8) | (value << 8));
}

// The caller's IPv6 address; WSAEFAULT or WSAEAFNOSUPPORT when it holds none.
int readAddress(const sockaddr* name, int namelen, PosixSocket::Endpoint& endpoint)
{
    // The length is checked before the family is read, so a short buffer is never read past its
    // end. A longer one is accepted and the excess ignored.
    if (name == nullptr || namelen < int(sizeof(SOCKADDR_IN6)))
        return WSAEFAULT;
    if (name->sa_family != AF_INET6)
        return WSAEAFNOSUPPORT;
    SOCKADDR_IN6 address;
    // Copied rather than read through a cast pointer, as the caller's buffer need not be aligned
    // for SOCKADDR_IN6.
    std::memcpy(&address, name, sizeof address);
    // An Endpoint holds its port in host order. The flow information and the scope id are passed
    // on as they are, here and in writeAddress.
    endpoint.port = networkOrder(address.sin6_port);
    endpoint.flowInfo = address.sin6_flowinfo;
    std::memcpy(endpoint.address, address.sin6_addr.s6_addr, sizeof endpoint.address);
    endpoint.scopeId = address.sin6_scope_id;
    return 0;
}

// Room for the address is checked before the call that fills it, as Windows does.
bool roomForAddress(const sockaddr* name, const int* namelen)
{
    return name == nullptr || (namelen != nullptr && *namelen >= int(sizeof(SOCKADDR_IN6)));
}

// The reverse of readAddress. The caller must have passed roomForAddress first: with a name given,
// namelen is written and a whole SOCKADDR_IN6 copied without another check. A null name means that
// the address is not wanted.
void writeAddress(const PosixSocket::Endpoint& endpoint, sockaddr* name, int* namelen)
{
    if (name == nullptr)
        return;
    SOCKADDR_IN6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = networkOrder(endpoint.port);
    address.sin6_flowinfo = endpoint.flowInfo;
    std::memcpy(address.sin6_addr.s6_addr, endpoint.address, sizeof endpoint.address);
    address.sin6_scope_id = endpoint.scopeId;
    std::memcpy(name, &address, sizeof address);
    *namelen = sizeof address;
}

// Indexed by the SD_ value itself, so the order of the rows matters; shutdown checks the range
// before it looks here.
constexpr PosixSocket::ShutdownHow kShutdowns[] = {
    PosixSocket::ShutdownHow::Receive, // SD_RECEIVE
    PosixSocket::ShutdownHow::Send,    // SD_SEND
    PosixSocket::ShutdownHow::Both,    // SD_BOTH
};

// Linux counts keep-alive times in whole seconds, at least one.
unsigned seconds(ULONG milliseconds)
{
    // Rounds up, so that a time is not cut short: 1000 ms gives 1 second, 1001 ms gives 2, and 0
    // ms is raised to 1.
    return std::max(1u, (milliseconds + 999u) / 1000u);
}

// The caller's buffers for one WSAIoctl call, borrowed for its length. `returned` is not null, as
// WSAIoctl checks it before it calls a handler; `in` and `out` may be, so each handler checks
// those it uses along with their sizes.
struct IoctlBuffers
{
    LPVOID in;
    DWORD inBytes;
    LPVOID out;
    DWORD outBytes;
    LPDWORD returned;
};

// SIO_KEEPALIVE_VALS: takes a tcp_keepalive and returns no data, hence the byte count of 0 on
// success. Both times are converted and passed on even when keep-alive is being turned off.
int setKeepAliveValues(int fd, const IoctlBuffers& buffers)
{
    if (buffers.in == nullptr || buffers.inBytes < sizeof(tcp_keepalive))
        return fail(WSAEFAULT);
    const auto* values = static_cast<const tcp_keepalive*>(buffers.in);
    if (PosixSocket::setKeepAlive(fd, values->onoff != 0, seconds(values->keepalivetime),
                                  seconds(values->keepaliveinterval))
        != 0)
        return failFromErrno();
    *buffers.returned = 0;
    return 0;
}

int readTcpInfo(int fd, const IoctlBuffers& buffers)
{
    if (buffers.in == nullptr || buffers.inBytes < sizeof(DWORD) || buffers.out == nullptr
        || buffers.outBytes < sizeof(TCP_INFO_v0))
        return fail(WSAEFAULT);
    // The input is the version of the record asked for. Version 0 is the only one answered, as
    // TCP_INFO_v0.
    if (*static_cast<const DWORD*>(buffers.in) != 0)
        return fail(WSAEINVAL);
    PosixSocket::TcpFigures figures;
    if (PosixSocket::tcpFigures(fd, figures) != 0)
        return failFromErrno();
    constexpr uint64_t kUlongMax = 0xFFFFFFFFu;
    // Zeroed first, so that the members not filled below read as 0.
    TCP_INFO_v0 info{};
    info.State = TCPSTATE(figures.state);
    info.Mss = figures.mss;
    info.RttUs = figures.rttMicros;
    // These counts are 64 bits wide but their members only 32, so they stop at the maximum instead
    // of wrapping: 5,000,000,000 becomes 4,294,967,295, where a bare cast would give 705,032,704.
    // BytesOut is assigned without a clamp.
    info.BytesInFlight = ULONG(std::min(figures.bytesInFlight, kUlongMax));
    info.Cwnd = ULONG(std::min(figures.congestionWindowBytes, kUlongMax));
    info.BytesOut = figures.bytesSent;
    info.BytesRetrans = ULONG(std::min(figures.bytesRetransmitted, kUlongMax));
    *static_cast<TCP_INFO_v0*>(buffers.out) = info;
    *buffers.returned = sizeof(TCP_INFO_v0);
    return 0;
}

struct IoctlHandler
{
    DWORD code;
    int (*handle)(int fd, const IoctlBuffers& buffers);
};

// The control codes WSAIoctl knows; another code fails with WSAEINVAL. A handler returns 0, or
// SOCKET_ERROR with the last error set, and WSAIoctl hands that result straight back.
constexpr IoctlHandler kIoctls[] = {
    {SIO_KEEPALIVE_VALS, setKeepAliveValues},
    {SIO_TCP_INFO, readTcpInfo},
};

} // namespace

int WSAAPI send(SOCKET s, const char* buf, int len, int flags)
{
    // Here, as in the other socket calls, an injected failure comes before the arguments are
    // checked and before the socket is touched, so it has no side effects on either.
    if (compat::failsByInjection("send"))
        return SOCKET_ERROR;
    // A null buffer is accepted with a length of 0. A negative length has to stop here, as
    // size_t(len) would turn it into a huge count.
    if (len < 0 || (buf == nullptr && len > 0))
        return fail(WSAEFAULT);
    if (flags != 0)
        return fail(WSAEOPNOTSUPP);
    const long sent = PosixSocket::sendBytes(descriptor(s), buf, size_t(len));
    return sent < 0 ? failFromErrno() : int(sent);
}

int WSAAPI recv(SOCKET s, char* buf, int len, int flags)
{
    if (compat::failsByInjection("recv"))
        return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0))
        return fail(WSAEFAULT);
    if (flags != 0)
        return fail(WSAEOPNOTSUPP);
    const long received = PosixSocket::receiveBytes(descriptor(s), buf, size_t(len));
    return received < 0 ? failFromErrno() : int(received);
}

int WSAAPI getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
{
    if (compat::failsByInjection("getsockopt"))
        return SOCKET_ERROR;
    if (optval == nullptr || optlen == nullptr)
        return fail(WSAEFAULT);
    // An unknown option is reported before a short buffer: with both wrong, the caller gets
    // WSAENOPROTOOPT, not WSAEFAULT.
    const OptionMapping* mapping = intOption(level, optname);
    if (!mapping)
        return fail(WSAENOPROTOOPT);
    if (*optlen < int(sizeof(int)))
        return fail(WSAEFAULT);
    int value = 0;
    if (PosixSocket::getIntOption(descriptor(s), mapping->option, value) != 0)
        return failFromErrno();
    *reinterpret_cast<int*>(optval) = value;
    *optlen = sizeof(int);
    return 0;
}

int WSAAPI WSAPoll(LPWSAPOLLFD fdArray, ULONG fds, INT timeout)
{
    if (compat::failsByInjection("WSAPoll"))
        return SOCKET_ERROR;
    if (fdArray == nullptr || fds == 0)
        return fail(WSAEINVAL);
    // Grown to the largest set this thread has watched, so that a wait allocates nothing once
    // warm.
    thread_local std::vector<PosixSocket::PollEntry> entries;
    // Shrinking a vector keeps its capacity, so entries beyond `fds` cost nothing and a later,
    // larger set can reuse the room.
    entries.resize(fds);
    for (ULONG i = 0; i < fds; ++i) {
        // Refuses the whole call on the first bad entry. Only the thread's own `entries` has been
        // written by then, so the caller's array is unchanged.
        if (fdArray[i].events & ~kRequestableEvents)
            return fail(WSAEINVAL);
        unsigned wanted = 0;
        for (const PollMapping& mapping : kPollFlags) {
            if (fdArray[i].events & mapping.winsock)
                wanted |= mapping.flag;
        }
        entries[i] = {descriptor(fdArray[i].fd), wanted, 0};
    }
    const int ready = PosixSocket::poll(entries.data(), fds, timeout);
    if (ready < 0)
        return failFromErrno();
    // Reached only when the wait succeeded; after a failure the old revents stay. On success every
    // entry is written, with 0 where nothing was seen, so no result of an earlier call survives.
    for (ULONG i = 0; i < fds; ++i) {
        SHORT revents = 0;
        for (const PollMapping& mapping : kPollFlags) {
            if (entries[i].seen & mapping.flag)
                revents |= mapping.winsock;
        }
        fdArray[i].revents = revents;
    }
    return ready;
}

int WSAAPI WSAIoctl(SOCKET s, DWORD dwIoControlCode, LPVOID lpvInBuffer, DWORD cbInBuffer,
                    LPVOID lpvOutBuffer, DWORD cbOutBuffer, LPDWORD lpcbBytesReturned,
                    LPWSAOVERLAPPED lpOverlapped,
                    LPWSAOVERLAPPED_COMPLETION_ROUTINE lpCompletionRoutine)
{
    if (compat::failsByInjection("WSAIoctl"))
        return SOCKET_ERROR;
    // Overlapped control calls are not modelled.
    if (lpOverlapped != nullptr || lpCompletionRoutine != nullptr)
        return fail(WSAEINVAL);
    // A call without overlapping must say where the returned byte count goes.
    if (lpcbBytesReturned == nullptr)
        return fail(WSAEFAULT);
    const auto* handler = std::ranges::find_if(
        kIoctls, [&](const IoctlHandler& h) { return h.code == dwIoControlCode; });
    if (handler == std::end(kIoctls))
        return fail(WSAEINVAL);
    return handler->handle(descriptor(s),
                           {lpvInBuffer, cbInBuffer, lpvOutBuffer, cbOutBuffer, lpcbBytesReturned});
}

int WSAAPI WSADuplicateSocketW(SOCKET s, DWORD dwProcessId, LPWSAPROTOCOL_INFOW lpProtocolInfo)
{
    if (compat::failsByInjection("WSADuplicateSocketW"))
        return SOCKET_ERROR;
    if (lpProtocolInfo == nullptr)
        return fail(WSAEFAULT);
    // A duplicate made here can only be taken up in this process.
    if (dwProcessId != GetCurrentProcessId())
        return fail(WSAEINVAL);
    // The socket is checked before the record is written, so a failed call leaves the caller's
    // record as it was.
    const int fd = descriptor(s);
    if (PosixSocket::checkSocket(fd) != 0)
        return failFromErrno();
    *lpProtocolInfo = {};
    // The record carries the number of the original descriptor, not a copy. The copy is made by
    // WSASocketW, so the original must stay open until then.
    lpProtocolInfo->dwProviderReserved = DWORD(fd);
    return 0;
}

SOCKET WSAAPI WSASocketW(int af, int type, int protocol, LPWSAPROTOCOL_INFOW lpProtocolInfo,
                         GROUP g, DWORD dwFlags)
{
    if (compat::failsByInjection("WSASocketW"))
        return INVALID_SOCKET;
    // The only use supported is to take up a record from WSADuplicateSocketW: the three
    // FROM_PROTOCOL_INFO values are required, and a group or flags are refused.
    if (lpProtocolInfo == nullptr || af != FROM_PROTOCOL_INFO || type != FROM_PROTOCOL_INFO
        || protocol != FROM_PROTOCOL_INFO || g != 0 || dwFlags != 0) {
        fail(WSAEINVAL);
        return INVALID_SOCKET;
    }
    // Each successful call opens a new descriptor, which needs a closesocket of its own besides
    // the original's.
    const int copy = PosixSocket::duplicate(descriptor(SOCKET(lpProtocolInfo->dwProviderReserved)));
    if (copy < 0) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    return SOCKET(copy);
}

SOCKET WSAAPI socket(int af, int type, int protocol)
{
    if (compat::failsByInjection("socket"))
        return INVALID_SOCKET;
    // Only IPv6 stream sockets are modelled; IPv4 peers reach them as mapped addresses.
    const int refusal = af != AF_INET6          ? WSAEAFNOSUPPORT
        : type != SOCK_STREAM                   ? WSAESOCKTNOSUPPORT
        : protocol != 0 && protocol != IPPROTO_TCP ? WSAEPROTONOSUPPORT
                                                : 0;
    // The first mismatch decides the error, family before type before protocol: an AF_INET
    // datagram socket fails with WSAEAFNOSUPPORT. Protocol 0 counts as TCP.
    if (refusal != 0) {
        fail(refusal);
        return INVALID_SOCKET;
    }
    const int fd = PosixSocket::openStream();
    if (fd < 0) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    return SOCKET(fd);
}

int WSAAPI bind(SOCKET s, const struct sockaddr* name, int namelen)
{
    if (compat::failsByInjection("bind"))
        return SOCKET_ERROR;
    PosixSocket::Endpoint endpoint;
    // readAddress returns the Winsock code itself and leaves the last error alone, so it still has
    // to go through fail.
    if (const int error = readAddress(name, namelen, endpoint); error != 0)
        return fail(error);
    return PosixSocket::bindTo(descriptor(s), endpoint) == 0 ? 0 : failFromErrno();
}

int WSAAPI listen(SOCKET s, int backlog)
{
    if (compat::failsByInjection("listen"))
        return SOCKET_ERROR;
    return PosixSocket::listenOn(descriptor(s), backlog) == 0 ? 0 : failFromErrno();
}

int WSAAPI connect(SOCKET s, const struct sockaddr* name, int namelen)
{
    if (compat::failsByInjection("connect"))
        return SOCKET_ERROR;
    PosixSocket::Endpoint endpoint;
    if (const int error = readAddress(name, namelen, endpoint); error != 0)
        return fail(error);
    return PosixSocket::connectTo(descriptor(s), endpoint) == 0 ? 0 : failFromErrno();
}

SOCKET WSAAPI accept(SOCKET s, struct sockaddr* addr, int* addrlen)
{
    if (compat::failsByInjection("accept"))
        return INVALID_SOCKET;
    // Checked before the connection is taken from the queue; afterwards, a failure would have to
    // drop a connection already accepted.
    if (!roomForAddress(addr, addrlen)) {
        fail(WSAEFAULT);
        return INVALID_SOCKET;
    }
    PosixSocket::Endpoint peer;
    const int fd = PosixSocket::acceptConnection(descriptor(s), &peer);
    if (fd < 0) {
        failFromErrno();
        return INVALID_SOCKET;
    }
    // With a null `addr` the peer's address is simply discarded.
    writeAddress(peer, addr, addrlen);
    return SOCKET(fd);
}

int WSAAPI getsockname(SOCKET s, struct sockaddr* name, int* namelen)
{
    if (compat::failsByInjection("getsockname"))
        return SOCKET_ERROR;
    // roomForAddress lets a null name pass, as accept allows one; here the address is the whole
    // result, so null is refused separately.
    if (name == nullptr || !roomForAddress(name, namelen))
        return fail(WSAEFAULT);
    PosixSocket::Endpoint endpoint;
    if (PosixSocket::localEndpoint(descriptor(s), endpoint) != 0)
        return failFromErrno();
    writeAddress(endpoint, name, namelen);
    return 0;
}

int WSAAPI setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
{
    if (compat::failsByInjection("setsockopt"))
        return SOCKET_ERROR;
    if (optval == nullptr || optlen < int(sizeof(int)))
        return fail(WSAEFAULT);
    const int fd = descriptor(s);
    // Linux already refuses a second bind of a port in use unless both sockets ask to share
    // it, which none here can: exclusive use is what every socket has.
    if (level == SOL_SOCKET && optname == SO_EXCLUSIVEADDRUSE)
        return PosixSocket::checkSocket(fd) == 0 ? 0 : failFromErrno();
    const OptionMapping* mapping = intOption(level, optname);
    if (!mapping)
        return fail(WSAENOPROTOOPT);
    int value = 0;
    // Copied because `optval` is a char pointer that need not be aligned for int. Only the first
    // int is read, even when optlen is larger.
    std::memcpy(&value, optval, sizeof value);
    return PosixSocket::setIntOption(fd, mapping->option, value) == 0 ? 0 : failFromErrno();
}

int WSAAPI shutdown(SOCKET s, int how)
{
    if (compat::failsByInjection("shutdown"))
        return SOCKET_ERROR;
    if (how < SD_RECEIVE || how > SD_BOTH)
        return fail(WSAEINVAL);
    return PosixSocket::shutdownSocket(descriptor(s), kShutdowns[how]) == 0 ? 0
                                                                            : failFromErrno();
}

int WSAAPI ioctlsocket(SOCKET s, long cmd, u_long* argp)
{
    if (compat::failsByInjection("ioctlsocket"))
        return SOCKET_ERROR;
    // FIONBIO has its top bit set, so it may be negative as a long. Comparing both sides as ULONG
    // gives the same answer whether or not the value was sign-extended.
    if (ULONG(cmd) != ULONG(FIONBIO))
        return fail(WSAEINVAL);
    if (argp == nullptr)
        return fail(WSAEFAULT);
    return PosixSocket::setNonBlocking(descriptor(s), *argp != 0) == 0 ? 0 : failFromErrno();
}

u_short WSAAPI htons(u_short hostshort)
{
    return networkOrder(hostshort);
}

u_short WSAAPI ntohs(u_short netshort)
{
    return networkOrder(netshort);
}

int WSAAPI closesocket(SOCKET s)
{
    if (compat::failsByInjection("closesocket"))
        return SOCKET_ERROR;
    return PosixSocket::closeSocket(descriptor(s)) == 0 ? 0 : failFromErrno();
}

int WSAAPI WSAGetLastError()
{
    // The functions above set the last error when they fail and do not clear it when they succeed,
    // so the value means something only right after a failure.
    return int(GetLastError());
}
