#include "PosixSocket.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace PosixSocket {

namespace {

struct StateMapping
{
    int kernel;
    TcpState state;
};

// The kernel's TCP state numbers (a stable ABI; <linux/tcp.h> does not name them, and the
// C library's header that does clashes with it).
constexpr StateMapping kStates[] = {
    {1, TcpState::Established}, {2, TcpState::SynSent},   {3, TcpState::SynReceived},
    {4, TcpState::FinWait1},    {5, TcpState::FinWait2},  {6, TcpState::TimeWait},
    {7, TcpState::Closed},      {8, TcpState::CloseWait}, {9, TcpState::LastAck},
    {10, TcpState::Listen},     {11, TcpState::Closing},
};

TcpState tcpState(int kernel)
{
    for (const StateMapping& mapping : kStates) {
        if (mapping.kernel == kernel)
            return mapping.state;
    }
    return TcpState::Closed;
}

struct PollMapping
{
    short posix;
    unsigned flag;
};

constexpr PollMapping kPollFlags[] = {
    {POLLIN, Readable}, {POLLOUT, Writable}, {POLLERR, Failed}, {POLLHUP, HungUp}, {POLLNVAL, Invalid},
};

short posixEvents(unsigned flags)
{
    short events = 0;
    for (const PollMapping& mapping : kPollFlags) {
        if (flags & mapping.flag)
            events |= mapping.posix;
    }
    return events;
}

unsigned pollFlags(short events)
{
    unsigned flags = 0;
    for (const PollMapping& mapping : kPollFlags) {
        if (events & mapping.posix)
            flags |= mapping.flag;
    }
    return flags;
}

} // namespace

long sendBytes(int fd, const char* data, size_t length)
{
    return ::send(fd, data, length, MSG_NOSIGNAL);
}

long receiveBytes(int fd, char* data, size_t length)
{
    return ::recv(fd, data, length, 0);
}

int checkSocket(int fd)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return -1;
    if (!S_ISSOCK(status.st_mode)) {
        errno = ENOTSOCK;
        return -1;
    }
    return 0;
}

int duplicate(int fd)
{
    return checkSocket(fd) == 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
}

int closeSocket(int fd)
{
    return checkSocket(fd) == 0 ? ::close(fd) : -1;
}

int poll(PollEntry* entries, size_t count, int timeoutMs)
{
    if (count > kMaxPollEntries) {
        errno = EINVAL;
        return -1;
    }
    std::array<pollfd, kMaxPollEntries> fds;
    for (size_t i = 0; i < count; ++i)
        fds[i] = {entries[i].fd, posixEvents(entries[i].wanted), 0};
    const int result = ::poll(fds.data(), count, timeoutMs < 0 ? -1 : timeoutMs);
    for (size_t i = 0; i < count; ++i)
        entries[i].seen = result > 0 ? pollFlags(fds[i].revents) : 0;
    return result;
}

int getIntOption(int fd, IntOption option, int& value)
{
    switch (option) {
    case IntOption::SendBuffer: {
        socklen_t length = sizeof value;
        return getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &value, &length);
    }
    }
    errno = ENOPROTOOPT;
    return -1;
}

int setKeepAlive(int fd, bool on, unsigned idleSeconds, unsigned intervalSeconds)
{
    const int enabled = on ? 1 : 0;
    if (setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &enabled, sizeof enabled) != 0)
        return -1;
    if (!on)
        return 0;
    const int idle = static_cast<int>(idleSeconds);
    const int interval = static_cast<int>(intervalSeconds);
    if (setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0)
        return -1;
    return setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
}

int tcpFigures(int fd, TcpFigures& figures)
{
    tcp_info info{};
    socklen_t length = sizeof info;
    if (getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0)
        return -1;
    // The send queue holds the unacknowledged bytes followed by the unsent ones.
    int unacknowledgedAndUnsent = 0;
    int unsent = 0;
    if (ioctl(fd, SIOCOUTQ, &unacknowledgedAndUnsent) != 0 || ioctl(fd, SIOCOUTQNSD, &unsent) != 0)
        return -1;
    figures.state = tcpState(info.tcpi_state);
    figures.mss = info.tcpi_snd_mss;
    figures.rttMicros = info.tcpi_rtt;
    figures.congestionWindowBytes = uint64_t(info.tcpi_snd_cwnd) * info.tcpi_snd_mss;
    figures.bytesInFlight =
        unacknowledgedAndUnsent > unsent ? uint64_t(unacknowledgedAndUnsent - unsent) : 0;
    figures.bytesSent = info.tcpi_bytes_sent;
    figures.bytesRetransmitted = info.tcpi_bytes_retrans;
    return 0;
}

} // namespace PosixSocket
