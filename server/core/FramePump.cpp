#include "core/FramePump.h"

#include "windows/SysCapture.h"

#include <algorithm>

namespace Vonari {

FramePump::FramePump() = default;

FramePump::~FramePump() = default;

void FramePump::setCapture(std::unique_ptr<SysCapture> plugin)
{
    swapInProgress.fetch_add(1);
    {
        std::lock_guard lock(captureMutex);
        capture.swap(plugin);
        hasCapture = capture != nullptr;
    }
    swapInProgress.fetch_sub(1);
    // The old plugin dies here, outside the lock.
}

CaptureLock FramePump::lockCapture()
{
    if (swapInProgress.load() > 0)
        return {};
    return CaptureLock(captureMutex, capture.get());
}

void FramePump::subscribe(FrameSubscription* subscription, uint64_t intervalUs)
{
    std::lock_guard lock(frameMutex);
    if (subscription->active)
        return;
    subscription->intervalUs.store(intervalUs);
    subscription->lastSerial = serialCounter; // a new subscriber starts after the newest frame
    subscription->active = true;
    subscribers.push_back(subscription);
}

void FramePump::wakeCapture()
{
    wake.notify_all();
}

void FramePump::unsubscribe(FrameSubscription* subscription)
{
    std::lock_guard lock(frameMutex);
    if (!subscription->active)
        return;
    subscription->active = false;
    std::erase(subscribers, subscription);
}

} // namespace Vonari
