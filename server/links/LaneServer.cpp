/*
 * Accepts TCP connections on one thread, gathers the nine-byte hello of each and passes the socket
 * to the function registered for its token. A connection enters pending_ through acceptOne, is
 * read by waitForHellos as its bytes arrive, and leaves through dispatch, dropSilent or makeRoom.
 * Sessions on other threads meet this thread at the token table, under mutex_; stopping goes
 * through endMutex_ instead. A token has to be registered before a lane quotes it, since an
 * unknown one is refused at once.
 */
#include "links/LaneServer.h"

#include "base/Log.h"
#include "base/MutexLock.h"
#include "base/TimeUnits.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <QtEndian>

#include <algorithm>
#include <utility>

namespace Vonari {

namespace {

// A dual-stack listener on the port, IPv4 clients arriving as mapped addresses; empty when any
// step fails.
UniqueSocket openListener(uint16_t port)
{
    UniqueSocket listener(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    if (!listener)
        return {};
    sockaddr_in6 address{}; // the any-address
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    // Both options must be set before bind. Windows makes an IPv6 socket IPv6-only unless told
    // otherwise, and the exclusive option keeps another socket from binding the same port by
    // asking to reuse it.
    if (!setIntOption(listener.get(), IPPROTO_IPV6, IPV6_V6ONLY, 0)
        || !setIntOption(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1)
        || bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listener.get(), LaneServer::kBacklog) != 0)
        return {};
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

// A room of at least one keeps makeRoom from running on an empty list, where there would be no
// element to erase.
LaneServer::LaneServer(Clock& clock, size_t roomSize)
    : clock_(clock), roomSize_(std::max<size_t>(roomSize, 1))
{
}

LaneServer::~LaneServer()
{
    if (!thread_.joinable())
        return;
    {
        // Setting the flag under the lock keeps it from falling between a pause's check of
        // stopping_ and its sleep, where the notification would be lost.
        MutexLock lock(endMutex_);
        stopping_ = true;
    }
    stopRequested_.notify_all();
    shutdown(listener_, SD_BOTH);
    // Where the shutdown has woken the thread, the listener is closed only once the thread has
    // ended, so that none of its calls can meet a descriptor closed, or reused, under it. Where
    // it has not, closing the listener is what ends a wait in accept.
    bool closed = false;
    {
        MutexLock lock(endMutex_);
        const auto finished = [this] {
            endMutex_.assertHeld();
            return finished_;
        };
        if (!ended_.wait_for(lock.native(), kShutdownWake, finished)) {
            closesocket(listener_);
            closed = true;
        }
    }
    thread_.join();
    if (!closed)
        closesocket(listener_);
}

uint16_t LaneServer::start(uint16_t requestedPort)
{
    MutexLock lock(mutex_);
    if (port_ != 0)
        return port_;
    UniqueSocket listener;
    if (requestedPort != 0) {
        listener = openListener(requestedPort);
        if (!listener)
            logError("[LaneServer] port %u is taken; asking for any free port. A firewall "
                     "that allows only the known lane port will block the tiles.",
                     unsigned(requestedPort));
    }
    if (!listener) {
        listener = openListener(0);
        if (!listener) {
            logError("[LaneServer] cannot listen - tiles will stay on the one connection");
            return 0;
        }
    }
    const uint16_t port = boundPort(listener.get());
    if (port == 0)
        return 0;
    // Stored before the thread is created, which makes the value visible to it without a lock. The
    // early returns above leave port_ at 0, so a later call may try again.
    listener_ = listener.release();
    port_ = port;
    pending_.reserve(roomSize_);
    polls_.reserve(roomSize_ + 1);
    thread_ = std::thread([this] {
        run();
        {
            MutexLock lock(endMutex_);
            finished_ = true;
        }
        ended_.notify_all();
    });
    return port_;
}

void LaneServer::registerToken(uint64_t token, Adopt adopt)
{
    MutexLock lock(mutex_);
    tokens_[token] = std::move(adopt);
}

void LaneServer::cancelToken(uint64_t token)
{
    // dispatch runs the token's function while holding this lock, so the erase waits for a call in
    // progress. For the same reason that function must not call a method here that takes mutex_.
    MutexLock lock(mutex_);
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
    UniqueSocket socket(accept(listener_, nullptr, nullptr));
    // Checked before the error, so that an accept ended by the destructor is not logged as a
    // failure.
    if (stopping_.load())
        return false;
    if (!socket) {
        const int error = WSAGetLastError();
        // Out of descriptors or memory, say: the connection waits in the backlog meanwhile.
        if (!passingAcceptError(error))
            pauseAfterFailure("accept", error, acceptFailing_);
        return !stopping_.load();
    }
    acceptFailing_ = false;
    // The hellos are read without waiting, so that the thread can watch many at once.
    u_long nonBlocking = 1;
    if (ioctlsocket(socket.get(), FIONBIO, &nonBlocking) != 0)
        return true;
    if (pending_.size() >= roomSize_)
        makeRoom();
    else
        crowded_ = false;
    const int64_t nowNs = clock_.nowNs();
    const int64_t deadlineNs =
        deadlineAfter(nowNs, std::chrono::microseconds(kHelloPatience).count());
    // The deadline is fixed at arrival, two seconds on, while heardNs moves with each read: a
    // client that trickles single bytes may look lively to makeRoom but still runs out of time.
    pending_.push_back({std::move(socket), deadlineNs, nowNs, {}});
    return true;
}

void LaneServer::makeRoom()
{
    if (!crowded_)
        logError("[LaneServer] %zu connections await their hello: the longest silent ones make "
                 "room for new ones",
                 roomSize_);
    crowded_ = true;
    // Among equals min_element picks the first, which is the earliest to arrive, because pending_
    // keeps the order of arrival.
    const auto quietest = std::min_element(
        pending_.begin(), pending_.end(),
        [](const PendingHello& a, const PendingHello& b) { return a.heardNs < b.heardNs; });
    pending_.erase(quietest);
}

bool LaneServer::waitForHellos()
{
    // Entry 0 is the listener and entry i + 1 belongs to pending_[i], so pending_ must not change
    // its order or size until the results have been read.
    polls_.clear();
    polls_.push_back({listener_, POLLRDNORM, 0});
    int64_t earliestNs = pending_.front().deadlineNs;
    for (const PendingHello& pending : pending_) {
        polls_.push_back({pending.socket.get(), POLLRDNORM, 0});
        earliestNs = std::min(earliestNs, pending.deadlineNs);
    }
    const int64_t leftNs = earliestNs - clock_.nowNs();
    // A deadline already past gives a negative remainder, and WSAPoll takes a negative timeout as
    // a wait without end; hence the floor of 0.
    const int timeoutMs = int(std::max<int64_t>(0, msRoundedUp(leftNs)));
    if (WSAPoll(polls_.data(), ULONG(polls_.size()), timeoutMs) == SOCKET_ERROR) {
        const int error = WSAGetLastError();
        // A failed wait tells nothing of the connections; those out of time still go below.
        for (WSAPOLLFD& entry : polls_)
            entry.revents = 0;
        if (error != WSAEINTR)
            pauseAfterFailure("WSAPoll", error, pollFailing_);
    } else {
        pollFailing_ = false;
    }
    if (stopping_.load())
        return false;

    const int64_t nowNs = clock_.nowNs();
    for (size_t i = 0; i < pending_.size(); ++i) {
        PendingHello& pending = pending_[i];
        // Any event leads to a read, hang-ups and errors included, so that recv reports what
        // happened. Completion is tested before the deadline, so a hello completed in this pass is
        // still handed over even when its time is up.
        const Reading reading =
            polls_[i + 1].revents != 0 ? readHello(pending, nowNs) : Reading::Waiting;
        if (reading == Reading::Complete)
            dispatch(std::move(pending.socket), pending.hello);
        else if (reading == Reading::Failed || nowNs >= pending.deadlineNs)
            dropSilent(pending);
    }
    // Handed-over and dropped entries both have an empty socket by now. They go only after the
    // loop, to keep the indexes matched, and before acceptOne, so that they do not count towards a
    // full room.
    std::erase_if(pending_, [](const PendingHello& pending) { return !pending.socket; });
    return polls_[0].revents == 0 || acceptOne();
}

void LaneServer::pauseAfterFailure(const char* call, int error, bool& failing)
{
    if (!failing)
        logError("[LaneServer] %s failed with error %d; trying again every %lld ms", call, error,
                 static_cast<long long>(kRetryPause.count()));
    failing = true;
    MutexLock lock(endMutex_);
    // Sleeps on stopRequested_ rather than plainly, so that the destructor need not sit out the
    // pause.
    clock_.waitUntil(lock, stopRequested_, deadlineIn(clock_, kRetryPause),
                     [this] { return stopping_.load(); });
}

LaneServer::Reading LaneServer::readHello(PendingHello& pending, int64_t nowNs)
{
    LaneHello& hello = pending.hello;
    while (!hello.complete()) {
        // Asks for no more than the hello still lacks: after 5 bytes the next call takes at most
        // 4. Whatever the client sent behind the hello stays in the socket for the function that
        // adopts it.
        const int received = recv(pending.socket.get(), hello.rest(), int(hello.missing()), 0);
        if (received > 0) {
            hello.received(size_t(received));
            pending.heardNs = nowNs;
            continue;
        }
        // The request is at least one byte long here, so 0 can only mean that the peer has ended
        // its side before the hello was whole.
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

void LaneServer::dispatch(UniqueSocket socket, const LaneHello& hello)
{
    MutexLock lock(mutex_);
    const auto found = tokens_.find(hello.token());
    if (found == tokens_.end()) {
        reportRefusal("[LaneServer] a lane quoted a token nobody is waiting for", unknownRefused_);
        return;
    }
    // Ownership of the descriptor, still non-blocking, passes to the function. The token stays
    // registered, so that further lanes may quote it. On the refusal above, the socket closes as
    // the parameter goes out of scope.
    found->second(socket.release(), hello.lane());
    ++handedOver_;
    silentRefused_ = false;
    unknownRefused_ = false;
}

size_t LaneServer::lanesHandedOver() const
{
    MutexLock lock(mutex_);
    return handedOver_;
}

void LaneServer::dropSilent(PendingHello& pending)
{
    reportRefusal("[LaneServer] a connection never said who it was", silentRefused_);
    pending.socket.reset();
}

void LaneServer::reportRefusal(const char* line, bool& refusing)
{
    // The flag stays set until dispatch hands a lane over, so a hundred refusals of one kind in a
    // row log one line.
    if (!std::exchange(refusing, true))
        logError("%s", line);
}

} // namespace Vonari
