#pragma once

#include "base/Mutex.h"
#include "links/UniqueSocket.h"

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>
#include <vector>

namespace Vonari {

// Tells the owners of many sockets, from one thread, when one of theirs has bytes to read (or
// its peer has ended the connection) or room to send, so that no socket needs a thread of its
// own to wait on it. An owner arms the events it waits for; once one is seen it is disarmed
// and told of, until armed again: a socket whose bytes are still unread would otherwise be
// told of again and again. The thread sleeps in one poll of every armed socket and a wake-up
// connection of its own, through which an arm or a removal ends the poll at once.
//
// Threads: "poller", which runs while sockets are watched: the first arm starts it, with its
// wake-up connection, and the removal of the last socket, or the destructor, joins it.
class SocketPoller
{
public:
    enum Event : unsigned
    {
        Readable = 1,
        Writable = 2,
    };
    // Runs on the poller's thread with the events seen, never with one of the poller's locks
    // that arm takes: it may arm, but not remove.
    using Ready = std::function<void(unsigned events)>;
    using Id = uint64_t;

    // How long the thread pauses after a failed poll before it polls again, and how long each
    // poll lasts when no wake-up connection could be made: a failure costs a try now and then,
    // not a busy loop.
    static constexpr std::chrono::milliseconds kRetryPause{100};

    // Created on first use, destroyed at process exit.
    static SocketPoller& instance();

    SocketPoller() = default;
    ~SocketPoller();

    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    // The socket stays its owner's, to be closed only after remove. Nothing is armed yet.
    Id add(SOCKET socket, Ready ready) EXCLUDES(stateMutex_);
    // Any thread: the events are watched for, beside those armed before.
    void arm(Id id, unsigned events) EXCLUDES(lifeMutex_, stateMutex_);
    // Once this returns, the socket is out of every poll and ready runs no more for it.
    void remove(Id id) EXCLUDES(lifeMutex_, dispatchMutex_, stateMutex_);

private:
    struct Entry
    {
        SOCKET socket;
        Ready ready;
        unsigned armed = 0;
        bool polling = false; // in the poll under way
    };

    void start() EXCLUDES(lifeMutex_, stateMutex_);
    // Joins the thread; unless forced, only while no socket is watched.
    void stop(bool force) EXCLUDES(lifeMutex_, stateMutex_);
    void run();
    // The poll set: the wake-up connection first, then every armed socket.
    void collect() EXCLUDES(stateMutex_);
    void poll();
    void dispatch() EXCLUDES(stateMutex_);
    void wake();
    void drainWakes();
    void pause() EXCLUDES(stateMutex_);

    // Held while the thread starts or is joined; taken before the others.
    Mutex lifeMutex_;
    // Held while ready functions run, so that remove can wait them out; taken before
    // stateMutex_.
    Mutex dispatchMutex_;
    Mutex stateMutex_;
    std::condition_variable polled_; // a poll has ended; also ends a pause on stop
    std::map<Id, Entry> entries_ GUARDED_BY(stateMutex_);
    Id nextId_ GUARDED_BY(stateMutex_) = 1;
    bool stopping_ GUARDED_BY(stateMutex_) = false;
    // Made before the thread starts and closed after it ended; read by any thread meanwhile.
    UniqueSocket wakeReader_;
    UniqueSocket wakeWriter_;
    // The thread's own: whether the last poll failed, the poll set and, beside it, whose entry
    // each place is.
    bool failing_ = false;
    std::vector<WSAPOLLFD> polls_;
    std::vector<Id> pollIds_;
    std::thread thread_ GUARDED_BY(lifeMutex_);
};

} // namespace Vonari
