#pragma once

#include "base/Mutex.h"
#include "links/UniqueSocket.h"

#include <winsock2.h>

#include <condition_variable>
#include <functional>
#include <thread>

namespace Vonari {

// Tells, on a thread of its own, when a socket has bytes to read or its peer has ended the
// connection, so that the socket's reader may sleep on something else. After each
// announcement it stays quiet until rearm: the reader takes in what has arrived first, or the
// same bytes would be announced again and again.
//
// Threads: "arrivals", started by the constructor; stop, or the destructor, joins it.
class ArrivalWatch
{
public:
    // How long one poll of the socket lasts where a stop cannot cut it short.
    static constexpr int kPollTimeoutMs = 100;

    // Watches through a descriptor of its own, so that the socket's owner may close its one at
    // any time; announce runs on the watch's thread.
    ArrivalWatch(UniqueSocket socket, std::function<void()> announce);
    ~ArrivalWatch();

    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // Any thread: the next arrival is announced again.
    void rearm() EXCLUDES(mutex_);
    // Any thread: nothing was announced since the last rearm. A reader that took in what had
    // arrived before that rearm need not look at the socket again until an announcement.
    bool quiet() EXCLUDES(mutex_);
    // Ends the watch and its descriptor; meant for when the connection ends, since it stops
    // the socket's receiving for every descriptor of it.
    void stop() EXCLUDES(mutex_);

private:
    void run() EXCLUDES(mutex_);

    UniqueSocket socket_;
    const std::function<void()> announce_;
    Mutex mutex_;
    std::condition_variable changed_;
    bool armed_ GUARDED_BY(mutex_) = true;
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::thread thread_;
};

} // namespace Vonari
