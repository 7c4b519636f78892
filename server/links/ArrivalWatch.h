#pragma once

#include "base/Mutex.h"
#include "links/SocketPoller.h"
#include "links/UniqueSocket.h"

#include <functional>

namespace Vonari {

// Tells, from the socket poller's thread, when a socket has bytes to read or its peer has
// ended the connection, so that the socket's reader may sleep on something else. After each
// announcement it stays quiet until rearm: the reader takes in what has arrived first, or the
// same bytes would be announced again and again.
class ArrivalWatch
{
public:
    // Watches through a descriptor of its own, so that the socket's owner may close its one at
    // any time; announce runs on the poller's thread.
    ArrivalWatch(UniqueSocket socket, std::function<void()> announce,
                 SocketPoller& poller = SocketPoller::instance());
    ~ArrivalWatch();

    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // Any thread: the next arrival is announced again.
    void rearm() EXCLUDES(mutex_);
    // Any thread: nothing was announced since the last rearm. A reader that took in what had
    // arrived before that rearm need not look at the socket again until an announcement.
    bool quiet() EXCLUDES(mutex_);
    // Ends the watch and its descriptor; once it returns, announce runs no more.
    void stop();

private:
    void arrived() EXCLUDES(mutex_);

    UniqueSocket socket_;
    const std::function<void()> announce_;
    SocketPoller& poller_;
    SocketPoller::Id id_;
    Mutex mutex_;
    bool armed_ GUARDED_BY(mutex_) = true;
};

} // namespace Vonari
