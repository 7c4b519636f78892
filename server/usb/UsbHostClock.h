#pragma once

#include <cstdint>

namespace Vonari {

class UsbArrivalWatcher;

// The accessory host's time: the steady clock, with the sleep between two steps on the arrival
// watcher. Tests give the host a clock they move by hand, so that its deadlines and pauses pass
// without real waiting.
class UsbHostClock
{
public:
    virtual ~UsbHostClock() = default;

    // Steady time in nanoseconds; only differences mean anything.
    virtual int64_t nowNs() = 0;

    // One sleep on the watcher, begun when the caller read nowNs: true when a wake ended it,
    // false at deadlineNs or earlier; the caller reads the time again and decides.
    virtual bool wait(UsbArrivalWatcher& watcher, int64_t nowNs, int64_t deadlineNs) = 0;

    // The process's steady clock, sleeping on the watcher for the whole time left.
    static UsbHostClock& steady();
};

} // namespace Vonari
