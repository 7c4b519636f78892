#include "windows/TimerResolution.h"

#include <mutex>

namespace Vonari {

namespace {

// The process-wide switch lives under the count's mutex: flipping it and changing the count
// must be one step, or an off racing an on finds the count still at 0, drops nothing, and the
// on's reference then stays held for good.
struct ResolutionCount
{
    std::mutex mutex;
    int holds = 0;
    bool switchedOn = false;

    void change(bool take)
    {
        if (take)
            ++holds;
        else if (holds > 0)
            --holds;
    }
};

ResolutionCount& resolutionCount()
{
    static ResolutionCount count;
    return count;
}

} // namespace

void requestTimerResolution(bool take)
{
    ResolutionCount& count = resolutionCount();
    std::lock_guard lock(count.mutex);
    count.change(take);
}

void holdTimerResolution(bool on)
{
    ResolutionCount& count = resolutionCount();
    std::lock_guard lock(count.mutex);
    if (count.switchedOn == on)
        return;
    count.switchedOn = on;
    count.change(on);
}

int timerResolutionHolds()
{
    ResolutionCount& count = resolutionCount();
    std::lock_guard lock(count.mutex);
    return count.holds;
}

} // namespace Vonari
