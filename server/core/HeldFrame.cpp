#include "core/HeldFrame.h"

#include "core/FramePump.h"

#include <utility>

namespace Vonari {

HeldFrame::HeldFrame(FramePump* framePump, SessionWake& wake, uint64_t intervalUs)
    : pump(framePump)
{
    registration.wake = &wake;
    if (pump)
        pump->subscribe(&registration, intervalUs);
}

HeldFrame::~HeldFrame()
{
    if (pump)
        pump->unsubscribe(&registration);
    dropFrame();
}

bool HeldFrame::fetch()
{
    sessionThread.check("HeldFrame");
    if (!pump)
        return false;
    // A session without a picture takes the newest frame whatever its serial: a still screen
    // publishes nothing newer, and the client must not stay blank.
    if (!frameRef)
        registration.lastSerial = 0;
    pump->collect(collected, registration.lastSerial);
    if (!collected.frame)
        return false;

    dropFrame();
    frameRef = collected.takeFrame();
    Image& frame = frameRef->image;
    frameView.wrap(frame.data(), frame.width, frame.height, frame.format);
    return true;
}

void HeldFrame::show(const Image& picture)
{
    sessionThread.check("HeldFrame");
    dropFrame();
    // The view is only ever read.
    frameView.wrap(const_cast<uint8_t*>(picture.data()), picture.width, picture.height,
                   picture.format);
}

void HeldFrame::setInterval(int64_t microseconds)
{
    if (microseconds <= 0)
        return;
    const uint64_t previous = registration.intervalUs.exchange(uint64_t(microseconds));
    if (pump && uint64_t(microseconds) < previous)
        pump->wakeCapture();
}

void HeldFrame::dropFrame()
{
    if (PooledImage* held = std::exchange(frameRef, nullptr))
        held->release();
}

} // namespace Vonari
