/*
 * Offers the virtual display driver's frames as a capture source. start opens the client,
 * subscribes and polls until a ring is ready or the time runs out. Each grab then waits briefly
 * for one notice, lends the held slot's texture to the callback and gives the slot back. The
 * output rectangle is read again whenever the client reports a renewal.
 */
#include "windows/IddSource.h"

#include "base/Clock.h"
#include "base/Log.h"
#include "core/SharedCaptureTarget.h"
#include "windows/CaptureSourceChoice.h"

#include <algorithm>
#include <chrono>

namespace Vonari {
namespace {

constexpr std::chrono::milliseconds kFirstRingWait{2000};
constexpr std::chrono::milliseconds kFrameWait{8};
constexpr DWORD kFrameWaitMs = DWORD(kFrameWait.count());

} // namespace

IddSource::~IddSource()
{
    client_.close();
}

bool IddSource::start()
{
    if (!client_.open())
        return false;
    if (!client_.subscribe()) {
        client_.close();
        return false;
    }
    // The driver's answer is looked for without waiting on it, and the wait between looks is
    // the handed clock's, which bounds the whole of it.
    const int64_t deadline = deadlineIn(clock_, kFirstRingWait);
    // Skipped when subscribe already brought a ring. Otherwise waitFrame turns the ring ready by
    // subscribing again on the driver's change notice.
    while (!client_.ringReady()) {
        const int64_t leftNs = deadline - clock_.nowNs();
        if (leftNs <= 0)
            break;
        IddFrameClient::Frame frame;
        const int waited = client_.waitFrame(0, frame);
        if (waited == IddFrameClient::kFrame)
            client_.releaseHeldSlot();
        if (waited == IddFrameClient::kLost) {
            client_.close();
            return false;
        }
        // With 3 ms left it pauses 3 ms instead of 8, so the last pause does not overrun the 2000
        // ms deadline.
        if (!client_.ringReady())
            clock_.pause(std::min<std::chrono::nanoseconds>(kFrameWait,
                                                            std::chrono::nanoseconds(leftNs)));
    }
    if (!client_.ringReady()) {
        logError("the virtual display driver has no frames to give;"
                 " nothing is being composited to it");
        client_.close();
        return false;
    }
    refreshOutputRect();
    return true;
}

void IddSource::stop()
{
    client_.close();
}

void IddSource::size(int32_t& width, int32_t& height) const
{
    width = int32_t(client_.width());
    height = int32_t(client_.height());
}

int32_t IddSource::grab(const FrameCallback& callback)
{
    IddFrameClient::Frame frame;
    switch (client_.waitFrame(kFrameWaitMs, frame)) {
    case IddFrameClient::kFrame:
        break;
    case IddFrameClient::kRenewed:
        // A new ring can mean a new size or place on the desktop. This turn has no frame; the next
        // grab waits for one.
        refreshOutputRect();
        return kNoFrame;
    case IddFrameClient::kLost:
        // Logs once instead of on every grab that finds the channel lost.
        if (!lossReported_)
            logError("lost the virtual display frame channel");
        lossReported_ = true;
        return kNoFrame;
    default:
        return kNoFrame;
    }
    Grab grab;
    grab.texture = frame.texture;
    grab.width = int32_t(frame.width);
    grab.height = int32_t(frame.height);
    grab.format = int32_t(kIddRingFormat);
    grab.rotation = DXGI_MODE_ROTATION_IDENTITY;
    grab.newImage = true;
    // The texture goes back to the driver's ring after the callback, so no view of it may be kept.
    grab.cpuStable = false;
    grab.damageValid = true;
    grab.wholeFrame = frame.wholeFrame;
    grab.unchanged = false;
    grab.dirty = frame.dirty;
    grab.dirtyCount = frame.dirtyCount;
    const bool taken = callback(grab);
    // Released whether or not the callback took the frame, and only after it has returned, since
    // it reads the texture under this lock.
    client_.releaseHeldSlot();
    return taken ? kFrameTaken : kNoFrame;
}

void IddSource::refreshOutputRect()
{
    RECT rect;
    // When no output is found the last known rectangle stays.
    if (pickCaptureOutput(target_.current(), rect, nullptr))
        outputRect_ = rect;
}

} // namespace Vonari
