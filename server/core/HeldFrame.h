#pragma once

#include "base/Image.h"
#include "base/ThreadCheck.h"
#include "core/FrameHandOff.h"
#include "core/FrameSubscription.h"

#include <cstdint>

namespace Vonari {

class FramePump;
class SessionWake;

// The frame a session shows its client, and its registration at the frame pump that hands it
// newer ones. While the frame is a pooled one, one reference to it is held, and given back when
// a newer frame replaces it or this object goes. Session thread only, but for what
// FrameSubscription lets other threads touch.
class HeldFrame
{
public:
    // Registers at pump, when there is one, at that interval; the pump wakes wake for each
    // frame it publishes.
    HeldFrame(FramePump* pump, SessionWake& wake, uint64_t intervalUs);
    ~HeldFrame();

    HeldFrame(const HeldFrame&) = delete;
    HeldFrame& operator=(const HeldFrame&) = delete;

    // True when the pump handed over a frame newer than the one held, which now replaces it;
    // that frame's damage and moves are then in handOff.
    bool fetch();
    FrameHandOff& handOff() { return collected; }

    // Empty until the first frame.
    const Image& view() const { return frameView; }
    // Shows a picture the caller keeps alive, in place of a pooled frame.
    void show(const Image& picture);

    // A positive interval only; a shorter one wakes the capture thread to take it up. Any
    // thread: it touches only the subscription.
    void setInterval(int64_t microseconds);
    // What the pump's own calls take.
    FrameSubscription& subscription() { return registration; }

private:
    void dropFrame();

    FramePump* pump; // null for a session without a capture
    FrameSubscription registration;
    FrameHandOff collected; // what fetch collects into, kept for its storage
    PooledImage* frameRef = nullptr; // holds one reference while set
    Image frameView;
    ThreadCheck sessionThread;
};

} // namespace Vonari
