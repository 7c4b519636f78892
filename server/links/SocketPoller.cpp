/*
 * Watches many sockets from one thread that repeats three steps: collect the armed sockets, poll
 * them, and dispatch what was seen to the owners' functions. Owners on other threads change the
 * entries under stateMutex_ and send a byte over a loopback connection to end a poll under way.
 * The order is add, arm as often as needed, then remove before the socket is closed. Locks are
 * taken in the order lifeMutex_, dispatchMutex_, stateMutex_.
 */
#include "links/SocketPoller.h"

#include "base/FlightRecorder.h"
#include "base/Log.h"
#include "base/MutexLock.h"

// Windows wants winsock2.h before ws2tcpip.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <tuple>
#include <utility>

namespace Vonari {

namespace {

constexpr SHORT kFailedEvents = POLLERR | POLLHUP | POLLNVAL;

// Both ends of a connection over the loopback address, non-blocking: Winsock has no pair of
// connected sockets, and a poll wakes only on a socket. Both empty when any step fails.
std::pair<UniqueSocket, UniqueSocket> loopbackPair()
{
    UniqueSocket listener(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_addr.s6_addr[15] = 1; // ::1
    int length = sizeof address;
    // The port is still 0, so bind picks a free one; getsockname writes it back into address,
    // which connect then uses.
    if (!listener
        || bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        || listen(listener.get(), 1) != 0
        || getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return {};
    UniqueSocket writer(socket(AF_INET6, SOCK_STREAM, IPPROTO_TCP));
    // Connects while still blocking: the listener's backlog completes the connection before accept
    // is called, so one thread can do both ends.
    if (!writer
        || connect(writer.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address)
            != 0)
        return {};
    UniqueSocket reader(accept(listener.get(), nullptr, nullptr));
    // Non-blocking from here on: drainWakes reads until nothing is left, and wake must not hold up
    // its caller when the connection is full.
    u_long nonBlocking = 1;
    if (!reader || ioctlsocket(reader.get(), FIONBIO, &nonBlocking) != 0
        || ioctlsocket(writer.get(), FIONBIO, &nonBlocking) != 0)
        return {};
    return {std::move(reader), std::move(writer)};
}

// The armed events that the poll's report answers; a failed socket answers all of them, so
// that its owner finds the failure at its next call.
unsigned seenEvents(SHORT revents, unsigned armed)
{
    // With only Readable (1) armed, a POLLHUP sets both bits, 3, and the mask brings that back to
    // 1.
    unsigned seen = 0;
    if (revents & (POLLRDNORM | kFailedEvents))
        seen |= SocketPoller::Readable;
    if (revents & (POLLWRNORM | kFailedEvents))
        seen |= SocketPoller::Writable;
    return seen & armed;
}

SHORT pollEvents(unsigned armed)
{
    // The failure flags are not asked for, since WSAPoll reports them unasked.
    return SHORT(((armed & SocketPoller::Readable) ? POLLRDNORM : 0)
                 | ((armed & SocketPoller::Writable) ? POLLWRNORM : 0));
}

} // namespace

SocketPoller& SocketPoller::instance()
{
    static SocketPoller poller;
    return poller;
}

SocketPoller::~SocketPoller()
{
    stop(true);
}

void SocketPoller::start()
{
    MutexLock life(lifeMutex_);
    // Every arm that adds an event comes through here, so a running thread is the usual case.
    if (thread_.joinable())
        return;
    std::tie(wakeReader_, wakeWriter_) = loopbackPair();
    if (!wakeReader_)
        logError("[links] no wake-up connection for the socket poller (error %d): arrivals "
                 "are seen up to %lld ms late",
                 WSAGetLastError(), static_cast<long long>(kRetryPause.count()));
    {
        MutexLock lock(stateMutex_);
        // An earlier stop left this true, and the new thread would return at once.
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void SocketPoller::stop(bool force)
{
    MutexLock life(lifeMutex_);
    {
        MutexLock lock(stateMutex_);
        // Looked at again under the locks, since a socket may have been added after the removal
        // that led here. One added later still gets its thread, as its arm calls start, which
        // waits for lifeMutex_.
        if (!thread_.joinable() || (!force && !entries_.empty()))
            return;
        stopping_ = true;
    }
    // The thread may be sleeping in pause or in WSAPoll; the notify ends the first and the wake
    // the second.
    polled_.notify_all();
    wake();
    // stateMutex_ is free by now, because the thread needs it to see stopping_ and finish.
    thread_.join();
    thread_ = {};
    wakeReader_.reset();
    wakeWriter_.reset();
}

SocketPoller::Id SocketPoller::add(SOCKET socket, Ready ready)
{
    MutexLock lock(stateMutex_);
    // Ids begin at 1, which leaves 0 to mark the wake-up connection in pollIds_.
    const Id id = nextId_++;
    entries_.emplace(id, Entry{socket, std::move(ready)});
    return id;
}

void SocketPoller::arm(Id id, unsigned events)
{
    {
        MutexLock lock(stateMutex_);
        const auto found = entries_.find(id);
        // Nothing new to watch, so no wake is spent. With Readable (1) armed, asking for 3 goes
        // on, as 1 & 3 is not 3.
        if (found == entries_.end() || (found->second.armed & events) == events)
            return;
        found->second.armed |= events;
    }
    // Start comes first, so that there is a connection to wake through, and outside stateMutex_,
    // which ranks below lifeMutex_.
    start();
    wake();
}

void SocketPoller::remove(Id id)
{
    {
        MutexLock dispatching(dispatchMutex_);
        MutexLock lock(stateMutex_);
        const auto found = entries_.find(id);
        if (found == entries_.end())
            return;
        // The owner closes the socket next: a poll must not be using it then.
        if (found->second.polling) {
            // Disarmed, so that a further collect leaves the socket out while this call waits.
            found->second.armed = 0;
            wake();
            // The wait gives up stateMutex_, which poll needs to clear the flag, but keeps
            // dispatchMutex_, so the dispatch after that poll runs only once the entry is gone.
            // The iterator stays valid while other entries come and go.
            polled_.wait(lock.native(), [&] {
                stateMutex_.assertHeld();
                return !found->second.polling;
            });
        }
        entries_.erase(found);
    }
    // Outside dispatchMutex_, which the thread takes before it can see the stop.
    stop(false);
}

void SocketPoller::run()
{
    FlightRecorder::nameThread("poller");
    for (;;) {
        {
            MutexLock lock(stateMutex_);
            if (stopping_)
                return;
        }
        collect();
        poll();
        dispatch();
    }
}

void SocketPoller::collect()
{
    // The two vectors are rebuilt each round and filled in step: place i in one belongs to place i
    // in the other.
    polls_.clear();
    pollIds_.clear();
    if (wakeReader_) {
        polls_.push_back({wakeReader_.get(), POLLRDNORM, 0});
        pollIds_.push_back(0);
    }
    MutexLock lock(stateMutex_);
    for (auto& [id, entry] : entries_) {
        // An unarmed socket must stay out: a hang-up is reported even with no events asked for,
        // and each poll would then end at once.
        if (entry.armed == 0)
            continue;
        // Set under the lock that copies the socket, so remove can tell that the coming poll uses
        // it.
        entry.polling = true;
        polls_.push_back({entry.socket, pollEvents(entry.armed), 0});
        pollIds_.push_back(id);
    }
}

void SocketPoller::poll()
{
    // Without a wake-up connection an arm is seen at the next poll: they are kept short.
    if (polls_.empty()) {
        pause();
        return;
    }
    const int timeoutMs = wakeReader_ ? -1 : int(kRetryPause.count());
    const int ready = WSAPoll(polls_.data(), ULONG(polls_.size()), timeoutMs);
    {
        MutexLock lock(stateMutex_);
        // Done after a failed poll too, or a remove waiting for the flag would never return. Id 0
        // matches no entry.
        for (const Id id : pollIds_) {
            if (const auto found = entries_.find(id); found != entries_.end())
                found->second.polling = false;
        }
    }
    polled_.notify_all();
    if (ready != SOCKET_ERROR) {
        failing_ = false;
        return;
    }
    const int error = WSAGetLastError();
    // Dispatch still follows a failed poll, and must find nothing to report.
    for (WSAPOLLFD& entry : polls_)
        entry.revents = 0;
    // Logged once for a run of failures; the next poll that succeeds resets the flag.
    if (!failing_)
        logError("[links] WSAPoll failed with error %d; trying again every %lld ms", error,
                 static_cast<long long>(kRetryPause.count()));
    failing_ = true;
    pause();
}

void SocketPoller::dispatch()
{
    MutexLock dispatching(dispatchMutex_);
    for (size_t i = 0; i < polls_.size(); ++i) {
        if (polls_[i].revents == 0)
            continue;
        if (pollIds_[i] == 0) {
            drainWakes();
            continue;
        }
        Ready* ready = nullptr;
        unsigned seen = 0;
        {
            MutexLock lock(stateMutex_);
            const auto found = entries_.find(pollIds_[i]);
            if (found == entries_.end())
                continue;
            seen = seenEvents(polls_[i].revents, found->second.armed);
            // Disarmed before the function runs, so that an arm made inside it is kept.
            found->second.armed &= ~seen;
            // The entry stays while dispatchMutex_ is held: remove takes it first.
            ready = &found->second.ready;
        }
        // Called without stateMutex_, which arm takes.
        if (seen != 0)
            (*ready)(seen);
    }
}

void SocketPoller::wake()
{
    // A full connection already holds a wake the thread has yet to see.
    const char byte = 0;
    if (wakeWriter_)
        send(wakeWriter_.get(), &byte, 1, 0);
}

void SocketPoller::drainWakes()
{
    char bytes[64];
    // Many wakes cost one round: the entries were changed before their wakes were sent, so the
    // next collect sees them all.
    while (recv(wakeReader_.get(), bytes, int(sizeof bytes), 0) > 0) {
    }
}

void SocketPoller::pause()
{
    MutexLock lock(stateMutex_);
    // Ends early only for a stop; other notifies of polled_ leave stopping_ false and the wait
    // goes on.
    polled_.wait_for(lock.native(), kRetryPause, [this] {
        stateMutex_.assertHeld();
        return stopping_;
    });
}

} // namespace Vonari
