#pragma once

// The POSIX side of the Winsock stand-in. It lives in translation units of its own because
// the POSIX headers and the Windows ones define the same macro names with other values; the
// two sides meet only through the neutral types below. Every call returns -1 and leaves
// errno set when it fails, as POSIX calls do.

#include <cstddef>
#include <cstdint>

namespace PosixSocket {

// A send that never raises SIGPIPE.
long sendBytes(int fd, const char* data, size_t length);
long receiveBytes(int fd, char* data, size_t length);

// 0 for a socket; fails with ENOTSOCK for a descriptor that is open but no socket.
int checkSocket(int fd);
// A new descriptor on the same socket, closed across exec.
int duplicate(int fd);
// A listening socket is shut down first, so that a thread waiting in acceptConnection on it
// wakes: closing alone does not end such a wait on Linux.
int closeSocket(int fd);

// An IPv6 address and port; the port in host order, the flow information as on the wire.
struct Endpoint
{
    uint16_t port = 0;
    uint32_t flowInfo = 0;
    uint8_t address[16] = {};
    uint32_t scopeId = 0;
};

// A new IPv6 stream socket, closed across exec.
int openStream();
int bindTo(int fd, const Endpoint& endpoint);
int listenOn(int fd, int backlog);
// A connection under way on a non-blocking socket fails with EAGAIN, as Winsock reports it.
int connectTo(int fd, const Endpoint& endpoint);
// The next connection, non-blocking when the listener is. A wait that the listener's shutdown
// or close ended fails with EINTR; a socket that does not listen fails with EINVAL.
int acceptConnection(int fd, Endpoint* peer);
int localEndpoint(int fd, Endpoint& endpoint);

enum class ShutdownHow
{
    Receive,
    Send,
    Both,
};

int shutdownSocket(int fd, ShutdownHow how);
int setNonBlocking(int fd, bool on);

enum PollFlag : unsigned
{
    Readable = 1,
    Writable = 2,
    Failed = 4,
    HungUp = 8,
    Invalid = 16,
};

struct PollEntry
{
    int fd;
    unsigned wanted; // Readable and Writable
    unsigned seen;   // any flag
};

// The number of entries that saw something, 0 on a time-out; a negative time-out waits
// without limit.
int poll(PollEntry* entries, size_t count, int timeoutMs);

enum class IntOption
{
    SendBuffer,
    KeepAlive,
    NoDelay,
    V6Only,
};

int getIntOption(int fd, IntOption option, int& value);
int setIntOption(int fd, IntOption option, int value);
int setKeepAlive(int fd, bool on, unsigned idleSeconds, unsigned intervalSeconds);

// In the order of Windows' TCPSTATE.
enum class TcpState : uint32_t
{
    Closed,
    Listen,
    SynSent,
    SynReceived,
    Established,
    FinWait1,
    FinWait2,
    CloseWait,
    Closing,
    LastAck,
    TimeWait,
};

struct TcpFigures
{
    TcpState state = TcpState::Closed;
    uint32_t mss = 0;
    uint32_t rttMicros = 0;
    uint64_t congestionWindowBytes = 0;
    uint64_t bytesInFlight = 0; // sent and not yet acknowledged
    uint64_t bytesSent = 0;
    uint64_t bytesRetransmitted = 0;
};

int tcpFigures(int fd, TcpFigures& figures);

} // namespace PosixSocket
