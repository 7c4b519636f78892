/*
 * Announces when a socket becomes readable: an arrival clears armed_ and calls announce_, and the
 * poller is armed again only through rearm().
 */
#include "links/ArrivalWatch.h"

#include "base/MutexLock.h"

#include <utility>

namespace Vonari {

ArrivalWatch::ArrivalWatch(UniqueSocket socket, std::function<void()> announce,
                           SocketPoller& poller)
    : socket_(std::move(socket)),
      announce_(std::move(announce)),
      poller_(poller),
      id_(poller_.add(socket_.get(), [this](unsigned) { arrived(); }))
{
    poller_.arm(id_, SocketPoller::Readable);
}

ArrivalWatch::~ArrivalWatch()
{
    stop();
}

void ArrivalWatch::rearm()
{
    {
        MutexLock lock(mutex_);
        if (armed_ || !socket_)
            return;
        // Set before arming, since an arrival straight after arm() must find the flag set and
        // clear it.
        armed_ = true;
    }
    poller_.arm(id_, SocketPoller::Readable);
}

bool ArrivalWatch::quiet()
{
    MutexLock lock(mutex_);
    return armed_;
}

void ArrivalWatch::stop()
{
    if (!socket_)
        return;
    poller_.remove(id_);
    MutexLock lock(mutex_);
    socket_.reset();
}

void ArrivalWatch::arrived()
{
    {
        MutexLock lock(mutex_);
        armed_ = false;
    }
    // Called with the mutex released, so the callback may itself call rearm() or quiet().
    announce_();
}

} // namespace Vonari
