/*
 * Hands frames to one subscriber through a ring of shared textures, whose keyed mutexes pass each
 * slot between the two sides. The frame loop collects changed areas, makes the ring and publishes;
 * the client's requests wait in a manual queue, and whichever comes second, frame or request,
 * triggers the delivery. The waiting frame, its flags and the changed areas are shared state under
 * the channel lock. The areas outlive a frame that is replaced, so a notice covers everything
 * since the one before it.
 */
#include "FrameChannel.h"

#include "EventLog.h"
#include "SlimLockGuard.h"

#include <ntstatus.h>
#include <winerror.h>

#include <algorithm>
#include <cstring>

namespace Vonari {

namespace {

// A ring that could not be made is tried again this long after at the soonest, not at every
// frame: neither the event log nor the client's resubscriptions follow the frame rate.
constexpr ULONGLONG kRingRetryMs = 1000;

// Right and bottom edges are exclusive, so equal edges hold no pixel; a reversed rectangle counts
// as empty too.
bool isEmpty(const FrameRect& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Shared edges count as inside, so a rectangle equal to a stored one is skipped as well.
bool isInside(const FrameRect& inner, const FrameRect& outer)
{
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right
           && inner.bottom <= outer.bottom;
}

} // namespace

FrameChannel::FrameChannel(WDFDEVICE device)
    : device(device)
{
    InitializeSRWLock(&lock);
}

NTSTATUS FrameChannel::subscribe(WDFFILEOBJECT caller, const FrameSubscribeRequest& request,
                                 FrameRingInfo& reply)
{
    reply = FrameRingInfo{};
    reply.version = IDD_PROTOCOL_VERSION;
    if (request.version != IDD_PROTOCOL_VERSION)
        return STATUS_REVISION_MISMATCH;
    if (!isValidSubscriberSid(request.sid, request.sidLength))
        return STATUS_INVALID_PARAMETER;

    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    if (subscriber != nullptr && subscriber != caller)
        return STATUS_DEVICE_BUSY;
    if (queue == nullptr) {
        WDF_IO_QUEUE_CONFIG config;
        WDF_IO_QUEUE_CONFIG_INIT(&config, WdfIoQueueDispatchManual);
        // A power-managed queue would hold its requests back whenever the device leaves its
        // working state.
        config.PowerManaged = WdfFalse;
        const NTSTATUS status =
            WdfIoQueueCreate(device, &config, WDF_NO_OBJECT_ATTRIBUTES, &queue);
        if (!NT_SUCCESS(status)) {
            logError("frame channel: WdfIoQueueCreate", status);
            // Null makes the next subscription try to create the queue again.
            queue = nullptr;
            return status;
        }
    }
    // The subscriber may subscribe again. That replaces the SID and slot count but leaves an
    // existing ring as it is, because both are read only when a ring is created.
    const bool renewed = subscriber != nullptr;
    subscriber = caller;
    std::memcpy(sid, request.sid, sizeof sid);
    sidLength = request.sidLength;
    slotsWanted = request.slotsWanted;
    if (!renewed)
        logInfo("frames: subscribed");

    // Without a ring the id is 0; the client then learns of the first ring through a ring-changed
    // notice.
    reply.ringId = ring.ringId();
    reply.slotCount = ring.slotCount();
    reply.width = ring.width();
    reply.height = ring.height();
    reply.format = kIddRingFormat;
    reply.renderLuidLow = renderLuid.LowPart;
    reply.renderLuidHigh = renderLuid.HighPart;
    for (uint32_t i = 0; i < std::min(ring.slotCount(), kIddMaxSlots); ++i)
        std::memcpy(reply.slotNames[i], ring.slot(i).name, sizeof reply.slotNames[i]);
    return STATUS_SUCCESS;
}

// Answers a request naming an outdated ring at once; queues another and matches it with a frame
// that may already wait. Comparing and queueing happen under one lock, so a ring change cannot
// slip in between and leave the request waiting on a ring that is gone.
NTSTATUS FrameChannel::nextFrame(WDFFILEOBJECT caller, const NextFrameRequest& request,
                                 WDFREQUEST kept, bool& taken)
{
    taken = false;
    if (request.version != IDD_PROTOCOL_VERSION)
        return STATUS_REVISION_MISMATCH;
    NTSTATUS status;
    {
        SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
        if (caller != subscriber || queue == nullptr)
            return STATUS_INVALID_DEVICE_STATE;
        // With ring 4 current, a request still naming ring 3 gets ringId 4 and slot -1 back.
        if (request.ringId != ring.ringId()) {
            PVOID buffer = nullptr;
            status = WdfRequestRetrieveOutputBuffer(kept, sizeof(FrameNotice), &buffer, nullptr);
            if (!NT_SUCCESS(status))
                return status;
            FrameNotice* notice = static_cast<FrameNotice*>(buffer);
            std::memset(notice, 0, sizeof *notice);
            notice->version = IDD_PROTOCOL_VERSION;
            answerRingChanged(kept, *notice);
            taken = true;
            return STATUS_SUCCESS;
        }
        status = WdfRequestForwardToIoQueue(kept, queue);
        if (NT_SUCCESS(status)) {
            // Once forwarded, the request belongs to the queue and deliver may complete it
            // straight away, so neither this method nor its caller may touch it again.
            taken = true;
            deliver();
            return STATUS_SUCCESS;
        }
    }
    logError("frame channel: WdfRequestForwardToIoQueue", status);
    return status;
}

void FrameChannel::unsubscribe(WDFFILEOBJECT caller)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    // Null needs its own test: it would equal the subscriber field while nobody subscribes.
    if (caller == nullptr || caller != subscriber)
        return;
    subscriber = nullptr;
    sidLength = 0;
    slotsWanted = 0;
    reset();
    logInfo("frames: unsubscribed");
}

void FrameChannel::teardown()
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    subscriber = nullptr;
    reset();
}

bool FrameChannel::hasSubscriber() const
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Shared);
    return subscriber != nullptr;
}

bool FrameChannel::wantsRing() const
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Shared);
    return subscriber != nullptr && ring.ringId() == 0;
}

void FrameChannel::addDirtyRects(std::span<const FrameRect> added)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    for (const FrameRect& rect : added) {
        if (overflow)
            return;
        if (isEmpty(rect))
            continue;
        // Only the new rectangle is tested against the stored ones; a larger one that covers them
        // is added beside them.
        const std::span<const FrameRect> stored(rects, rectCount);
        if (std::ranges::any_of(stored, [&](const FrameRect& s) { return isInside(rect, s); }))
            continue;
        if (rectCount == kIddMaxRects) {
            // The list is given up as a whole. Further rectangles are ignored until a notice has
            // gone out or the subscription ends.
            overflow = true;
            rectCount = 0;
            return;
        }
        rects[rectCount++] = rect;
    }
}

void FrameChannel::markFullFrame()
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    overflow = true;
    rectCount = 0;
}

bool FrameChannel::ensureRing(ID3D11Device* renderDevice, LUID luid, uint32_t width,
                              uint32_t height)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    if (subscriber == nullptr)
        return false;
    if (ring.ringId() != 0 && ring.width() == width && ring.height() == height)
        return true;
    const ULONGLONG now = GetTickCount64();
    // After a failure at tick 5000, attempts before tick 6000 are refused, whatever size they ask
    // for.
    if (ringFailed && now - ringFailedAt < kRingRetryMs)
        return false;
    // A slot index means nothing in another ring, so a waiting frame is forgotten before the new
    // ring is made.
    publishedSlot = -1;
    pendingFlags = 0;
    rectCount = 0;
    // The first frame of a ring is a whole frame.
    overflow = true;
    renderLuid = luid;
    const bool made = ring.create(renderDevice, width, height, slotsWanted, sid, sidLength);
    ringFailed = !made;
    ringFailedAt = now;
    notifyRingChanged();
    return made;
}

// Copies into the first slot found free, passes that slot on by its key, then puts the frame in
// place of one still waiting and tries to deliver it.
bool FrameChannel::publish(ID3D11DeviceContext* context, ID3D11Texture2D* surface,
                           uint32_t number, uint64_t time)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    if (subscriber == nullptr || ring.ringId() == 0)
        return false;
    int32_t free = -1;
    for (uint32_t i = 0; i < ring.slotCount() && free < 0; ++i) {
        // The zero timeout keeps the frame loop from blocking on a slot the client holds.
        // WAIT_TIMEOUT and WAIT_ABANDONED are not negative, so SUCCEEDED would accept them as
        // well; hence the exact comparisons.
        const HRESULT taken = ring.slot(i).keyedMutex->AcquireSync(kIddSlotKeyFree, 0);
        if (taken == HRESULT(WAIT_ABANDONED)) {
            // The slot's holder went without giving it back: its texture must be made again,
            // so the ring goes, the client hears of it, and the next turn makes a new one.
            publishedSlot = -1;
            pendingFlags = 0;
            ring.release();
            notifyRingChanged();
            return false;
        }
        if (taken == S_OK)
            free = int32_t(i);
    }
    // With every slot in use this frame is given up. Its areas stay collected, and the next frame
    // notice carries the dropped flag.
    if (free < 0) {
        dropped = true;
        return false;
    }
    const FrameRing::Slot& slot = ring.slot(uint32_t(free));
    if (context == nullptr || surface == nullptr) {
        slot.keyedMutex->ReleaseSync(kIddSlotKeyFree);
        return false;
    }
    context->CopyResource(slot.texture, surface);
    // The copy must be issued before the release: the keyed mutex orders the work of both devices,
    // so whoever acquires the published key sees the finished copy.
    const HRESULT released = slot.keyedMutex->ReleaseSync(kIddSlotKeyPublished);
    if (FAILED(released)) {
        logError("frame ring: ReleaseSync", released);
        slot.keyedMutex->ReleaseSync(kIddSlotKeyFree);
        return false;
    }
    // Only now does the older waiting frame go; when no slot was free, it stays and can still be
    // announced.
    recycleUndelivered();
    publishedSlot = free;
    frameNumber = number;
    presentTime = time;
    pendingFlags = 0;
    deliver();
    return true;
}

// Announces a frame without its picture: the notice has slot -1, the protected flag and no
// rectangles. It needs no ring, so it may go out with ringId 0.
void FrameChannel::publishProtected(uint32_t number, uint64_t time)
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    if (subscriber == nullptr)
        return;
    recycleUndelivered();
    frameNumber = number;
    presentTime = time;
    pendingFlags = IDD_FRAME_PROTECTED;
    overflow = true;
    rectCount = 0;
    deliver();
}

// The subscription and the queue stay, so a later frame loop can serve the same client with a new
// ring.
void FrameChannel::resetRing()
{
    SlimLockGuard guard(lock, SlimLockGuard::Mode::Exclusive);
    publishedSlot = -1;
    pendingFlags = 0;
    if (ring.ringId() == 0)
        return;
    ring.release();
    notifyRingChanged();
}

// On true the request has left the queue and the caller must complete it.
bool FrameChannel::takeKeptRequest(WDFREQUEST& request, FrameNotice*& notice)
{
    if (queue == nullptr)
        return false;
    // A request whose buffer cannot take a notice is failed alone; the next one gets it.
    while (NT_SUCCESS(WdfIoQueueRetrieveNextRequest(queue, &request))) {
        PVOID buffer = nullptr;
        size_t length = 0;
        NTSTATUS status =
            WdfRequestRetrieveOutputBuffer(request, sizeof(FrameNotice), &buffer, &length);
        // The framework call checks only a minimum size, so a longer buffer is refused here.
        if (NT_SUCCESS(status) && length != sizeof(FrameNotice))
            status = STATUS_INFO_LENGTH_MISMATCH;
        if (NT_SUCCESS(status)) {
            notice = static_cast<FrameNotice*>(buffer);
            std::memset(notice, 0, sizeof *notice);
            notice->version = IDD_PROTOCOL_VERSION;
            return true;
        }
        WdfRequestComplete(request, status);
    }
    return false;
}

// Pairs the waiting frame with the oldest usable request. If either is missing the frame state
// stays unchanged, and the call that brings the missing half tries again.
void FrameChannel::deliver()
{
    if (publishedSlot < 0 && (pendingFlags & IDD_FRAME_PROTECTED) == 0)
        return;
    WDFREQUEST request = nullptr;
    FrameNotice* notice = nullptr;
    if (!takeKeptRequest(request, notice))
        return;
    notice->ringId = ring.ringId();
    notice->slot = publishedSlot;
    notice->flags = pendingFlags | (dropped ? IDD_FRAME_DROPPED : 0);
    notice->frameNumber = frameNumber;
    notice->presentTime = presentTime;
    if (overflow) {
        notice->flags |= IDD_FRAME_DIRTY_INCOMPLETE;
    } else {
        notice->rectCount = rectCount;
        std::copy_n(rects, rectCount, notice->rects);
    }
    // The notice has taken all of this, so collecting starts afresh. The slot stays under the
    // published key, now for the client to acquire and give back.
    publishedSlot = -1;
    pendingFlags = 0;
    rectCount = 0;
    overflow = false;
    dropped = false;
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(FrameNotice));
}

// With no kept request nothing is sent or remembered: the client's next request names the old
// ring, and nextFrame answers it at once.
void FrameChannel::notifyRingChanged()
{
    WDFREQUEST request = nullptr;
    FrameNotice* notice = nullptr;
    if (takeKeptRequest(request, notice))
        answerRingChanged(request, *notice);
}

void FrameChannel::answerRingChanged(WDFREQUEST request, FrameNotice& notice)
{
    notice.ringId = ring.ringId();
    notice.slot = -1;
    notice.flags = IDD_FRAME_RING_CHANGED;
    WdfRequestCompleteWithInformation(request, STATUS_SUCCESS, sizeof(FrameNotice));
}

void FrameChannel::recycleUndelivered()
{
    if (publishedSlot >= 0)
        dropped = true;
    if (publishedSlot >= 0 && uint32_t(publishedSlot) < ring.slotCount()) {
        // An abandoned slot is nobody's to give back; the next publish that meets it makes the
        // ring again.
        IDXGIKeyedMutex* mutex = ring.slot(uint32_t(publishedSlot)).keyedMutex;
        // A slot not yet announced should still lie under the published key; moving it to the free
        // key lets a later publish pick it.
        if (mutex->AcquireSync(kIddSlotKeyPublished, 0) == S_OK)
            mutex->ReleaseSync(kIddSlotKeyFree);
    }
    publishedSlot = -1;
    pendingFlags = 0;
}

void FrameChannel::reset()
{
    publishedSlot = -1;
    pendingFlags = 0;
    rectCount = 0;
    overflow = false;
    dropped = false;
    ringFailed = false;
    ring.release();
    if (queue == nullptr)
        return;
    // Purging cancels the kept requests and waits until they are gone, but leaves the queue
    // refusing new ones. Starting it again makes it usable for the next subscriber.
    WdfIoQueuePurgeSynchronously(queue);
    WdfIoQueueStart(queue);
}

} // namespace Vonari
