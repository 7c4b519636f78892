#include "usb/UsbHostClock.h"

#include "usb/UsbArrivalWatcher.h"

#include <chrono>

namespace Vonari {

namespace {

class SteadyHostClock final : public UsbHostClock
{
public:
    int64_t nowNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    bool wait(UsbArrivalWatcher& watcher, int64_t nowNs, int64_t deadlineNs) override
    {
        // Rounded up, so that the wait does not end just short of the deadline.
        constexpr int64_t kNsPerMs = 1'000'000;
        return watcher.wait(int((deadlineNs - nowNs + kNsPerMs - 1) / kNsPerMs));
    }
};

} // namespace

UsbHostClock& UsbHostClock::steady()
{
    static SteadyHostClock clock;
    return clock;
}

} // namespace Vonari
