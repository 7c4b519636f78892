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

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

namespace PosixSocket {

namespace {

// The threads waiting in accept, by descriptor. Windows lets a listener be closed while
// another thread waits on it; here the close first wakes those threads (shutdown) and lets
// them leave accept, so the descriptor is never closed, or reused, under a call still using it.
class AcceptWaiters
{
public:
    void enter(int fd)
    {
        std::lock_guard lock(mutex_);
        ++waiting_[fd];
    }

    void leave(int fd)
    {
        {
            std::lock_guard lock(mutex_);
            if (--waiting_[fd] == 0)
                waiting_.erase(fd);
        }
        left_.notify_all();
    }

    // Bounded, so that a close never hangs on a thread that the shutdown did not wake.
    void awaitNone(int fd)
    {
        std::unique_lock lock(mutex_);
        left_.wait_for(lock, std::chrono::seconds(1), [&] { return !waiting_.contains(fd); });
    }

private:
    std::mutex mutex_;
    std::condition_variable left_;
    std::map<int, int> waiting_;
};

// Never destroyed: a process-wide listener's thread may still leave accept during exit.
AcceptWaiters& acceptWaiters()
{
    static AcceptWaiters& waiters = *new AcceptWaiters;
    return waiters;
}

// Counts an accept call as waiting from its first look at the descriptor to its return, so
// that a close begun meanwhile waits for it; errno passes through unchanged.
class AcceptingOn
{
public:
    explicit AcceptingOn(int fd)
        : fd(fd)
    {
        acceptWaiters().enter(fd);
    }
    ~AcceptingOn()
    {
        const int error = errno;
        acceptWaiters().leave(fd);
        errno = error;
    }
    AcceptingOn(const AcceptingOn&) = delete;
    AcceptingOn& operator=(const AcceptingOn&) = delete;

private:
    int fd;
};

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

struct OptionMapping
{
    IntOption option;
    int level;
    int name;
};

constexpr OptionMapping kIntOptions[] = {
    {IntOption::SendBuffer, SOL_SOCKET, SO_SNDBUF},
    {IntOption::KeepAlive, SOL_SOCKET, SO_KEEPALIVE},
    {IntOption::NoDelay, IPPROTO_TCP, TCP_NODELAY},
    {IntOption::V6Only, IPPROTO_IPV6, IPV6_V6ONLY},
};

const OptionMapping* optionMapping(IntOption option)
{
    const auto* mapping = std::ranges::find_if(
        kIntOptions, [option](const OptionMapping& m) { return m.option == option; });
    return mapping != std::end(kIntOptions) ? mapping : nullptr;
}

bool isListening(int fd)
{
    int listening = 0;
    socklen_t length = sizeof listening;
    return getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) == 0 && listening != 0;
}

sockaddr_in6 posixAddress(const Endpoint& endpoint)
{
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(endpoint.port);
    address.sin6_flowinfo = endpoint.flowInfo;
    std::memcpy(address.sin6_addr.s6_addr, endpoint.address, sizeof endpoint.address);
    address.sin6_scope_id = endpoint.scopeId;
    return address;
}

Endpoint endpointOf(const sockaddr_in6& address)
{
    Endpoint endpoint;
    endpoint.port = ntohs(address.sin6_port);
    endpoint.flowInfo = address.sin6_flowinfo;
    std::memcpy(endpoint.address, address.sin6_addr.s6_addr, sizeof endpoint.address);
    endpoint.scopeId = address.sin6_scope_id;
    return endpoint;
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
    if (checkSocket(fd) != 0)
        return -1;
    if (isListening(fd)) {
        ::shutdown(fd, SHUT_RDWR);
        acceptWaiters().awaitNone(fd);
    }
    return ::close(fd);
}

int openStream()
{
    return ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
}

int bindTo(int fd, const Endpoint& endpoint)
{
    const sockaddr_in6 address = posixAddress(endpoint);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int listenOn(int fd, int backlog)
{
    return ::listen(fd, backlog);
}

int connectTo(int fd, const Endpoint& endpoint)
{
    const sockaddr_in6 address = posixAddress(endpoint);
    const int result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (result != 0 && errno == EINPROGRESS)
        errno = EAGAIN;
    return result;
}

int acceptConnection(int fd, Endpoint* peer)
{
    // First, so that a listener closed from here on is closed only after this call has
    // returned, and one shut down by that close no longer passes as listening.
    const AcceptingOn accepting(fd);
    if (checkSocket(fd) != 0)
        return -1;
    if (!isListening(fd)) {
        errno = EINVAL;
        return -1;
    }
    const int status = fcntl(fd, F_GETFL);
    if (status < 0)
        return -1;
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    const int flags = SOCK_CLOEXEC | ((status & O_NONBLOCK) ? SOCK_NONBLOCK : 0);
    const int accepted = ::accept4(fd, reinterpret_cast<sockaddr*>(&address), &length, flags);
    if (accepted < 0) {
        // It listened when the wait began: a shutdown or close has ended the wait since.
        if (errno == EINVAL)
            errno = EINTR;
        return -1;
    }
    if (peer)
        *peer = endpointOf(address);
    return accepted;
}

int localEndpoint(int fd, Endpoint& endpoint)
{
    sockaddr_in6 address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    if (address.sin6_family != AF_INET6) {
        errno = EAFNOSUPPORT;
        return -1;
    }
    endpoint = endpointOf(address);
    return 0;
}

int shutdownSocket(int fd, ShutdownHow how)
{
    constexpr int kHow[] = {SHUT_RD, SHUT_WR, SHUT_RDWR};
    return ::shutdown(fd, kHow[static_cast<int>(how)]);
}

int setNonBlocking(int fd, bool on)
{
    const int status = fcntl(fd, F_GETFL);
    if (status < 0)
        return -1;
    return fcntl(fd, F_SETFL, on ? (status | O_NONBLOCK) : (status & ~O_NONBLOCK));
}

int poll(PollEntry* entries, size_t count, int timeoutMs)
{
    // Grown to the largest set this thread has watched, so that a wait allocates nothing once
    // warm.
    thread_local std::vector<pollfd> fds;
    fds.resize(count);
    for (size_t i = 0; i < count; ++i)
        fds[i] = {entries[i].fd, posixEvents(entries[i].wanted), 0};
    const int result = ::poll(fds.data(), count, timeoutMs < 0 ? -1 : timeoutMs);
    for (size_t i = 0; i < count; ++i)
        entries[i].seen = result > 0 ? pollFlags(fds[i].revents) : 0;
    return result;
}

int getIntOption(int fd, IntOption option, int& value)
{
    const OptionMapping* mapping = optionMapping(option);
    if (!mapping) {
        errno = ENOPROTOOPT;
        return -1;
    }
    socklen_t length = sizeof value;
    return getsockopt(fd, mapping->level, mapping->name, &value, &length);
}

int setIntOption(int fd, IntOption option, int value)
{
    const OptionMapping* mapping = optionMapping(option);
    if (!mapping) {
        errno = ENOPROTOOPT;
        return -1;
    }
    return setsockopt(fd, mapping->level, mapping->name, &value, sizeof value);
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
