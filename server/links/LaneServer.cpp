#include "links/LaneServer.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <QtEndian>

#include <algorithm>
#include <cstdio>

namespace Vonari {

namespace {

void closeQuietly(SOCKET socket)
{
    if (socket != INVALID_SOCKET)
        closesocket(socket);
}

bool setIntOption(SOCKET socket, int level, int option, int value)
{
    return setsockopt(socket, level, option, reinterpret_cast<const char*>(&value), sizeof value)
        == 0;
}

// A dual-stack listener on the port, IPv4 clients arriving as mapped addresses; INVALID_SOCKET
// when any step fails.
SOCKET openListener(uint16_t port)
{
    const SOCKET listener = socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP);
    if (listener == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in6 address{}; // the any-address
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    if (!setIntOption(listener, IPPROTO_IPV6, IPV6_V6ONLY, 0)
        || !setIntOption(listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1)
        || bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listener, LaneServer::kBacklog) != 0) {
        closesocket(listener);
        return INVALID_SOCKET;
    }
    return listener;
}

// 0 when the system will not say.
uint16_t boundPort(SOCKET listener)
{
    sockaddr_in6 address{};
    int length = sizeof address;
    if (getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin6_port);
}

// Errors of accept that say nothing about the listener: a call cut short, or a client that
// gave up before it was taken.
bool passingAcceptError(int error)
{
    return error == WSAEINTR || error == WSAECONNRESET || error == WSAECONNABORTED;
}

} // namespace

uint64_t LaneHello::token() const
{
    return qFromLittleEndian<uint64_t>(bytes_.data());
}

LaneServer& LaneServer::instance()
{
    static LaneServer server;
    return server;
}

LaneServer::~LaneServer()
{
    if (!thread_.joinable())
        return;
    stopping_ = true;
    shutdown(listener_, SD_BOTH);
    // Where the shutdown has woken the thread, the listener is closed only once the thread has
    // ended, so that none of its calls can meet a descriptor closed, or reused, under it. Where
    // it has not, closing the listener is what ends a wait in accept.
    bool closed = false;
    {
        std::unique_lock lock(endMutex_);
        if (!ended_.wait_for(lock, kShutdownWake, [this] { return finished_; })) {
            closesocket(listener_);
            closed = true;
        }
    }
    thread_.join();
    if (!closed)
        closesocket(listener_);
    for (PendingHello& pending : pending_)
        closeQuietly(pending.socket);
}

uint16_t LaneServer::start(uint16_t requestedPort)
{
    std::lock_guard lock(mutex_);
    if (port_ != 0)
        return port_;
    SOCKET listener = INVALID_SOCKET;
    if (requestedPort != 0) {
        listener = openListener(requestedPort);
        if (listener == INVALID_SOCKET)
            std::fprintf(stderr,
                         "[LaneServer] port %u is taken; asking for any free port. A firewall "
                         "that allows only the known lane port will block the tiles.\n",
                         unsigned(requestedPort));
    }
    if (listener == INVALID_SOCKET) {
        listener = openListener(0);
        if (listener == INVALID_SOCKET) {
            std::fputs("[LaneServer] cannot listen - tiles will stay on the one connection\n",
                       stderr);
            return 0;
        }
    }
    const uint16_t port = boundPort(listener);
    if (port == 0) {
        closesocket(listener);
        return 0;
    }
    listener_ = listener;
    port_ = port;
    pending_.reserve(kMaxPendingHellos);
    polls_.reserve(kMaxPendingHellos + 1);
    thread_ = std::thread([this] {
        run();
        {
            std::lock_guard lock(endMutex_);
            finished_ = true;
        }
        ended_.notify_all();
    });
    return port_;
}

void LaneServer::registerToken(uint64_t token, Adopt adopt)
{
    std::lock_guard lock(mutex_);
    tokens_[token] = std::move(adopt);
}

void LaneServer::cancelToken(uint64_t token)
{
    std::lock_guard lock(mutex_);
    tokens_.erase(token);
}

void LaneServer::run()
{
    while (!stopping_.load()) {
        // With no hello to read, wait in accept, which closing the listener ends.
        if (!(pending_.empty() ? acceptOne() : waitForHellos()))
            return;
    }
}

bool LaneServer::acceptOne()
{
    const SOCKET socket = accept(listener_, nullptr, nullptr);
    if (socket == INVALID_SOCKET)
        return passingAcceptError(WSAGetLastError());
    if (stopping_.load()) {
        closesocket(socket);
        return false;
    }
    // The hellos are read without waiting, so that the thread can watch many at once.
    u_long nonBlocking = 1;
    if (ioctlsocket(socket, FIONBIO, &nonBlocking) != 0) {
        closesocket(socket);
        return true;
    }
    if (pending_.size() == kMaxPendingHellos) {
        dropSilent(pending_.front());
        pending_.erase(pending_.begin());
    }
    pending_.push_back({socket, Clock::now() + kHelloPatience, {}, false});
    return true;
}

bool LaneServer::waitForHellos()
{
    polls_.clear();
    polls_.push_back({listener_, POLLRDNORM, 0});
    Clock::time_point earliest = pending_.front().deadline;
    for (const PendingHello& pending : pending_) {
        polls_.push_back({pending.socket, POLLRDNORM, 0});
        earliest = std::min(earliest, pending.deadline);
    }
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(earliest - Clock::now());
    const int timeoutMs = int(std::max<int64_t>(0, left.count()));
    if (WSAPoll(polls_.data(), ULONG(polls_.size()), timeoutMs) == SOCKET_ERROR
        && WSAGetLastError() != WSAEINTR)
        return false;
    if (stopping_.load())
        return false;

    const Clock::time_point now = Clock::now();
    for (size_t i = 0; i < pending_.size(); ++i) {
        PendingHello& pending = pending_[i];
        const Reading reading =
            polls_[i + 1].revents != 0 ? readHello(pending) : Reading::Waiting;
        if (reading == Reading::Complete) {
            dispatch(pending.socket, pending.hello);
            pending.settled = true;
        } else if (reading == Reading::Failed || now >= pending.deadline) {
            dropSilent(pending);
        }
    }
    std::erase_if(pending_, [](const PendingHello& pending) { return pending.settled; });
    return polls_[0].revents == 0 || acceptOne();
}

LaneServer::Reading LaneServer::readHello(PendingHello& pending)
{
    LaneHello& hello = pending.hello;
    while (!hello.complete()) {
        const int received = recv(pending.socket, hello.rest(), int(hello.missing()), 0);
        if (received > 0) {
            hello.received(size_t(received));
            continue;
        }
        if (received == 0)
            return Reading::Failed;
        const int error = WSAGetLastError();
        if (error == WSAEWOULDBLOCK)
            return Reading::Waiting;
        if (error != WSAEINTR)
            return Reading::Failed;
    }
    return Reading::Complete;
}

void LaneServer::dispatch(SOCKET socket, const LaneHello& hello)
{
    std::lock_guard lock(mutex_);
    const auto found = tokens_.find(hello.token());
    if (found == tokens_.end()) {
        std::fputs("[LaneServer] a lane quoted a token nobody is waiting for\n", stderr);
        closesocket(socket);
        return;
    }
    found->second(socket, hello.lane());
}

void LaneServer::dropSilent(PendingHello& pending)
{
    std::fputs("[LaneServer] a connection never said who it was\n", stderr);
    closesocket(pending.socket);
    pending.socket = INVALID_SOCKET;
    pending.settled = true;
}

} // namespace Vonari
