#pragma once

#include "FrameRing.h"

#include "channel/IddChannel.h"

#include <d3d11.h>
#include <wdf.h>
#include <windows.h>

#include <cstdint>
#include <span>

namespace Vonari {

// The driver's half of the frame requests: the one subscriber, its ring, the frame that waits
// to be announced with the areas changed since the last notice, and the kept next-frame
// requests. Frames are never queued: a newer one replaces one not yet announced.
//
// The request handlers run on framework threads, the frame loop's calls on its own thread;
// every call takes the channel lock (hasSubscriber shared, all others exclusive), and kept
// requests are completed while it is held. Completing a request never calls back into the
// driver.
class FrameChannel
{
public:
    // The queue of kept requests belongs to the device.
    explicit FrameChannel(WDFDEVICE device);
    ~FrameChannel() = default;
    FrameChannel(const FrameChannel&) = delete;
    FrameChannel& operator=(const FrameChannel&) = delete;

    // Fills the reply (zeroed, version 2) for every outcome; the request is a copy taken out of
    // the system buffer before the reply is written into it.
    NTSTATUS subscribe(WDFFILEOBJECT caller, const FrameSubscribeRequest& request,
                       FrameRingInfo& reply);
    // `taken` tells whether the channel took the request over (kept it or completed it); else
    // the caller completes it with the status returned.
    NTSTATUS nextFrame(WDFFILEOBJECT caller, const NextFrameRequest& request, WDFREQUEST kept,
                       bool& taken);
    // Only for the subscriber: ends the subscription, releases the ring and cancels every kept
    // request.
    void unsubscribe(WDFFILEOBJECT caller);
    // The device goes: as unsubscribing, whoever subscribes.
    void teardown();

    // The frame loop's calls.
    bool hasSubscriber() const;
    // A subscriber waits for a ring: it came after the last ring went, or the ring could not be
    // made or was lost.
    bool wantsRing() const;
    // Empty rectangles and ones inside a stored one are skipped; past kIddMaxRects the whole
    // frame counts as changed.
    void addDirtyRects(std::span<const FrameRect> rects);
    void markFullFrame();
    // Makes the ring anew at another size; true when a ring of this size exists. After a ring
    // that could not be made, the next attempt waits a second.
    bool ensureRing(ID3D11Device* device, LUID renderLuid, uint32_t width, uint32_t height);
    // Copies the surface into a free slot and announces it; false when it was not published.
    // A slot found abandoned ends the ring, which the next ensureRing makes again.
    bool publish(ID3D11DeviceContext* context, ID3D11Texture2D* surface, uint32_t frameNumber,
                 uint64_t presentTime);
    void publishProtected(uint32_t frameNumber, uint64_t presentTime);
    // The frame loop ends: the ring goes, and the client hears of it.
    void resetRing();

private:
    // Each with the lock held.
    void deliver();
    void notifyRingChanged();
    // A published frame still waiting is dropped: its slot goes back to key 0.
    void recycleUndelivered();
    void reset();
    // The oldest kept request whose output buffer takes a notice, with that buffer; those
    // that do not take one are failed on the way. False when none is left.
    bool takeKeptRequest(WDFREQUEST& request, FrameNotice*& notice);
    // Completes the request with a ring-changed notice for the current ring; the notice is
    // its zeroed output buffer with the version set.
    void answerRingChanged(WDFREQUEST request, FrameNotice& notice);

    const WDFDEVICE device;
    WDFQUEUE queue = nullptr; // made at the first subscription, kept until the device goes
    WDFFILEOBJECT subscriber = nullptr;
    FrameRing ring;
    LUID renderLuid{};
    uint8_t sid[kIddMaxSidBytes] = {};
    uint32_t sidLength = 0;
    uint32_t slotsWanted = 0;
    int32_t publishedSlot = -1; // waits to be announced; -1 for none
    uint32_t frameNumber = 0;
    uint64_t presentTime = 0;
    uint32_t pendingFlags = 0;
    FrameRect rects[kIddMaxRects] = {};
    uint32_t rectCount = 0;
    bool overflow = false; // the rectangles no longer cover the changes
    bool dropped = false;
    bool ringFailed = false; // the last attempt to make the ring failed, at ringFailedAt
    ULONGLONG ringFailedAt = 0;
    // Over everything above.
    mutable SRWLOCK lock;
};

} // namespace Vonari
