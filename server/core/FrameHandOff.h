#pragma once

#include "base/MoveList.h"
#include "base/PooledImage.h"
#include "base/Region.h"

#include <cstdint>
#include <utility>

namespace Vonari {

// What a session collects from the frame pump: the newest frame, with one reference held for
// the caller, and everything published after the caller's previous frame. A frame not taken
// with takeFrame is released with the hand-off.
struct FrameHandOff
{
    PooledImage* frame = nullptr;
    int64_t publishedNs = 0;    // on the pump's clock; 0 for none
    uint64_t serial = 0;
    Region dirty;
    MoveList moves;             // still usable as copies
    bool fullRefresh = false;   // damage was lost: the caller must resend everything

    FrameHandOff() = default;
    ~FrameHandOff() { dropFrame(); }

    FrameHandOff(const FrameHandOff&) = delete;
    FrameHandOff& operator=(const FrameHandOff&) = delete;

    // The frame with its reference, which the caller now owns.
    PooledImage* takeFrame() { return std::exchange(frame, nullptr); }

    void dropFrame()
    {
        if (PooledImage* held = takeFrame())
            held->release();
    }

    // Back to no frame and no damage, keeping the damage list's storage.
    void reset()
    {
        dropFrame();
        publishedNs = 0;
        serial = 0;
        dirty.clear();
        dirty.mergeSlackPercent = Region::kDefaultMergeSlackPercent;
        moves = {};
        fullRefresh = false;
    }
};

} // namespace Vonari
