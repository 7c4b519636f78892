#include "links/ArrivalWatch.h"

#include "base/MutexLock.h"

// Windows wants winsock2.h before ws2tcpip.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <utility>

namespace Vonari {

ArrivalWatch::ArrivalWatch(UniqueSocket socket, std::function<void()> announce)
    : socket_(std::move(socket)), announce_(std::move(announce))
{
    thread_ = std::thread([this] { run(); });
}

ArrivalWatch::~ArrivalWatch()
{
    stop();
}

void ArrivalWatch::rearm()
{
    {
        MutexLock lock(mutex_);
        if (armed_)
            return;
        armed_ = true;
    }
    changed_.notify_one();
}

bool ArrivalWatch::quiet()
{
    MutexLock lock(mutex_);
    return armed_;
}

void ArrivalWatch::stop()
{
    if (!thread_.joinable())
        return;
    {
        MutexLock lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_one();
    // Ends a poll under way at once where the system reports the shut side as readable.
    shutdown(socket_.get(), SD_RECEIVE);
    thread_.join();
    socket_.reset();
}

void ArrivalWatch::run()
{
    for (;;) {
        {
            MutexLock lock(mutex_);
            changed_.wait(lock.native(), [this] {
                mutex_.assertHeld();
                return armed_ || stopping_;
            });
            if (stopping_)
                return;
        }
        WSAPOLLFD entry{socket_.get(), POLLRDNORM, 0};
        const int ready = WSAPoll(&entry, 1, kPollTimeoutMs);
        if (ready == 0)
            continue;
        {
            MutexLock lock(mutex_);
            if (stopping_)
                return;
            armed_ = false;
        }
        announce_();
        // A failed poll would fail again at once: the reader hears of it once and finds the
        // connection's state for itself.
        if (ready < 0)
            return;
    }
}

} // namespace Vonari
