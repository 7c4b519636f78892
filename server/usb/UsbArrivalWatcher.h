#pragma once

#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <thread>

// The configuration manager's notification handle, as <cfgmgr32.h> declares it.
struct HCMNOTIFICATION__;

namespace Vonari {

class Clock;

// What the accessory host's worker sleeps on between its steps: a wake counter advanced by
// the system's USB device interface arrivals and removals, by the host's own requests for an
// early step and, where the system gives no notifications, by a poller every two seconds. A
// wake is never lost: one that comes while nobody waits ends the next wait at once.
//
// Threads: the poller, started by start and joined by stop; the owner's thread waits.
class UsbArrivalWatcher
{
public:
    static constexpr std::chrono::milliseconds kPollPeriod{2000};

    // The poller times its period on pollClock, which stands in for the system and so is its
    // own: tests move it apart from the clock the waiters use.
    explicit UsbArrivalWatcher(Clock& pollClock,
                               std::chrono::milliseconds pollPeriod = kPollPeriod);
    ~UsbArrivalWatcher();

    UsbArrivalWatcher(const UsbArrivalWatcher&) = delete;
    UsbArrivalWatcher& operator=(const UsbArrivalWatcher&) = delete;

    // Always true. Registers for device notifications (or says why it cannot) and starts the
    // poller; does nothing while running.
    bool start();
    // Unregisters, wakes every waiter and joins the poller. Never on the poller thread.
    void stop();

    // From any thread.
    void wake();
    // True when a wake came since the last wait took note, false when the clock reached the
    // deadline first or the watcher is not running.
    bool wait(Clock& clock, int64_t deadlineNs) EXCLUDES(mutex_);

private:
    bool registerNotification();
    void pollLoop();

    Clock& pollClock_;
    const std::chrono::milliseconds pollPeriod_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> wakeCounter_{0};
    Mutex mutex_;
    uint64_t seenCounter_ GUARDED_BY(mutex_) = 0;
    std::condition_variable cond_;
    std::thread poller_;
    HCMNOTIFICATION__* notification_ = nullptr;
    std::atomic<bool> registered_{false};
};

} // namespace Vonari
