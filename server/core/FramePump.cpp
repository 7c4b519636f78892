/*
 * Runs the capture thread that turns a plug-in's grabs into serial-numbered frames, and hands
 * those to sessions. Each capturing turn takes a pooled image, has the plug-in fill it whole or in
 * part, and publishes it as the current frame with a record of its damage. Sessions collect the
 * current frame together with the merged damage of the records they have not seen. The serials tie
 * this together: they tell a session what it missed and the capture thread what a reused image
 * lacks. Replacing the plug-in stops the thread first, and frames of the old one never seed
 * partial copies for the new one.
 */
#include "core/FramePump.h"

#include "base/FlightKind.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "base/MutexLock.h"
#include "core/CaptureLock.h"
#include "core/PendingDamage.h"
#include "core/SessionWake.h"
#include "core/SysCapture.h"
#include "core/TimerResolutionHold.h"

#include <algorithm>
#include <cassert>
#include <utility>

namespace Vonari {

namespace {

// Without subscribers the thread looks again this often.
constexpr int64_t kIdleCheckUs = 200'000;
constexpr int64_t kDropPauseUs = 500;
// Bounds the time arithmetic of an absurd subscriber interval.
constexpr uint64_t kLongestIntervalUs = 86'400'000'000;
// Stale areas of at most this many rectangles are cut into disjoint pieces before the copy, so
// that a pixel that changed in several frames is copied once; longer lists go as they are, as
// cutting costs the square of their length.
constexpr size_t kDisjointCopyRects = 32;

bool sameSize(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height;
}

// A move leaves its source as it was: only its destination changes.
void addChangedArea(const Region& dirty, const MoveList& moves, Region& area)
{
    area.rects.insert(area.rects.end(), dirty.rects.begin(), dirty.rects.end());
    // The clamp keeps a negative or oversized count inside the list's array.
    for (int32_t i = 0; i < std::clamp(moves.count, 0, MoveList::kCapacity); ++i)
        area.rects.push_back(moves.moves[size_t(i)].destination());
    area.compactIfDue();
}

} // namespace

FramePump::FramePump(Clock& frameClock, std::function<void(bool take)> requestResolution)
    : clock(frameClock), requestTimerResolution(std::move(requestResolution))
{
}

FramePump::~FramePump()
{
    // The thread uses the pool, the plug-in and the subscriber list, so it must end before any of
    // them goes.
    stopThread();
    dropFrames();
    subscribers.clear();
    // The pool goes next, the plugin last.
}

void FramePump::setCapture(std::unique_ptr<SysCapture> plugin)
{
    swapInProgress.fetch_add(1);
    stopThread();
    bool pluginSet = false;
    {
        MutexLock lock(captureMutex);
        capture.swap(plugin);
        // This size was noted for the old plug-in; left in place, it could make an idle turn of
        // the new one skip its copy.
        sizeWithoutFrame = {};
        pluginSet = capture != nullptr;
        hasCapture.store(pluginSet);
        geometry.publish(capture.get());
    }
    swapInProgress.fetch_sub(1);
    // Done while no capture thread runs: later, it could throw away the new plug-in's first frame.
    dropFrames();
    plugin.reset(); // the old plugin, outside both locks

    if (pluginSet && !thread.joinable()) {
        {
            MutexLock lock(frameMutex);
            // Must precede the thread's start, or its first beginTurn would return Stop.
            stop = false;
        }
        thread = std::thread(&FramePump::run, this);
    }
}

void FramePump::stopThread()
{
    if (!thread.joinable())
        return;
    {
        MutexLock lock(frameMutex);
        stop = true;
        // Waiters compare this count, not stop, which setCapture may have cleared again before
        // they wake.
        ++stops;
        wakeSubscribers();
    }
    wake.notify_all();
    frameReady.notify_all();
    // Joined without frameMutex, which the thread needs in order to see stop.
    thread.join();
}

void FramePump::subscribe(FrameSubscription* subscription, uint64_t intervalUs)
{
    {
        MutexLock lock(frameMutex);
        if (subscription->active)
            return;
        subscription->intervalUs.store(intervalUs);
        // Serials up to here count as seen, so the first frame collected is one published after
        // this call.
        subscription->lastSerial = serialCounter;
        subscription->active = true;
        subscribers.push_back(subscription);
    }
    wake.notify_all();
}

void FramePump::unsubscribe(FrameSubscription* subscription)
{
    {
        MutexLock lock(frameMutex);
        if (!subscription->active)
            return;
        subscription->active = false;
        // The list holds bare pointers, used only under frameMutex. Once this returns the pump no
        // longer touches the subscription, which must not be destroyed earlier.
        std::erase(subscribers, subscription);
    }
    wake.notify_all();
}

void FramePump::wakeCapture()
{
    wake.notify_all();
}

FrameHandOff& FramePump::collect(FrameHandOff& out, uint64_t& lastSerial)
{
    out.reset();
    MutexLock lock(frameMutex);
    if (current == nullptr || current->serial <= lastSerial)
        return out;

    // Referenced under the lock, before publish can replace the frame and drop the pump's own
    // reference.
    current->addRef();
    out.frame = current;
    out.serial = current->serial;

    bool movesOk = true;
    bool contiguous = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const FrameRecord& record = records[i];
        if (record.serial <= lastSerial)
            continue;
        // The damage is complete only if the record right after the caller's frame is still kept.
        // With lastSerial 10, records from 11 on suffice; if the oldest is 12, the damage of 11 is
        // lost and the caller needs a full refresh.
        if (record.serial == lastSerial + 1)
            contiguous = true;
        if (record.serial == out.serial)
            out.publishedNs = record.publishedNs;
        // A record's moves are checked against the damage of the records before it only.
        if (movesOk)
            movesOk = out.moves.absorb(record.moves, out.dirty);
        // Moves that cannot go out as copies still changed the screen.
        if (!movesOk)
            record.moves.addToRegion(out.dirty);
        out.dirty.rects.insert(out.dirty.rects.end(), record.dirty.rects.begin(),
                               record.dirty.rects.end());
        out.dirty.compactIfDue();
    }
    if (!movesOk) {
        out.moves.addToRegion(out.dirty);
        out.moves = {};
    }
    if (!contiguous) {
        out.fullRefresh = true;
        out.moves = {};
    }
    lastSerial = out.serial;
    return out;
}

bool FramePump::waitForFrame(uint64_t lastSerial, int64_t timeoutUs)
{
    MutexLock lock(frameMutex);
    const uint64_t stopsBefore = stops;
    const auto ready = [&] {
        frameMutex.assertHeld();
        return stops != stopsBefore || (current != nullptr && current->serial > lastSerial);
    };
    // The lock has been held since stopsBefore was read, so here only a newer frame can make this
    // true.
    if (timeoutUs <= 0)
        return ready();
    return clock.waitUntil(lock, frameReady, deadlineAfter(clock.nowNs(), timeoutUs),
                           ready);
}

void FramePump::run()
{
    FlightRecorder::nameThread("capture");
    TimerResolutionHold resolution(requestTimerResolution);
    Pacing pacing;
    // Kept across turns for their storage; grabbed holds the damage until a frame carries it.
    PendingDamage grabbed;
    StaleArea stale;
    for (;;) {
        const TurnStart start = beginTurn(pacing, resolution);
        if (start == TurnStart::Stop)
            break;
        if (start == TurnStart::Skip)
            continue;

        if (pacing.intervalChanged) {
            CaptureLock capture(*this);
            if (capture.capture() == nullptr)
                continue;
            capture.capture()->setFrameInterval(int64_t(pacing.intervalUs));
        }

        PooledImage* image = pool.take(pacing.serial);
        if (image == nullptr) {
            // No grab took place, so damage kept from a failed turn stays in grabbed for a later
            // frame.
            FlightRecorder::mark(FlightKind::Dropped, 0);
            pauseAfterDrop();
            continue;
        }

        const Grab grab = captureInto(*image, grabbed, stale);
        // Serial 0 lies below firstReusable, so the next use of this image gets a whole copy.
        if (grab == Grab::Failed)
            image->pixelSerial = 0;
        // A successful publish takes over the image's reference; in every other case it is given
        // back here.
        if (grab != Grab::Copied || !publish(image, grabbed.dirty(), grabbed.moves()))
            image->release();
        // After a failure the damage stays and the next grab adds to it; otherwise those changes
        // would reach no session.
        if (grab != Grab::Failed)
            grabbed.clear();
    }
    resolution.release();
}

FramePump::TurnStart FramePump::beginTurn(Pacing& pacing, TimerResolutionHold& resolution)
{
    MutexLock lock(frameMutex);
    if (stop)
        return TurnStart::Stop;
    if (subscribers.empty()) {
        resolution.release();
        clock.waitUntil(lock, wake, deadlineAfter(clock.nowNs(), kIdleCheckUs), [this] {
            frameMutex.assertHeld();
            return stop || !subscribers.empty();
        });
        if (stop)
            return TurnStart::Stop;
        if (subscribers.empty())
            return TurnStart::Skip;
    }
    resolution.set(true);

    const uint64_t interval = fastestInterval();
    const int64_t now = clock.nowNs();
    pacing.intervalChanged = interval != pacing.intervalUs;
    if (pacing.intervalChanged) {
        pacing.intervalUs = interval;
        // A new interval captures at once instead of waiting out the old schedule.
        pacing.nextCaptureNs = now;
    }
    if (now < pacing.nextCaptureNs) {
        // Only a stop ends this wait early: a new, shorter interval is taken at the next turn.
        clock.waitUntil(lock, wake, pacing.nextCaptureNs, [this] {
            frameMutex.assertHeld();
            return stop;
        });
        // Goes round again so that stop, subscribers and interval are read afresh before
        // capturing.
        return TurnStart::Skip;
    }
    // The limit keeps the product at 86,400,000,000,000 ns at most, well within int64_t.
    const int64_t step = int64_t(std::min(interval, kLongestIntervalUs)) * 1000;
    // Counts from the planned time, so small delays do not add up. With a 16 ms step and a capture
    // due at 100 ms, a turn at 103 ms plans 116 ms; a turn at 150 ms finds 116 already past and
    // plans 166 ms.
    pacing.nextCaptureNs += step;
    if (pacing.nextCaptureNs < now)
        pacing.nextCaptureNs = now + step; // catch up by one interval at most
    // Only the capture thread raises serialCounter, so this still holds when publish asserts it.
    pacing.serial = serialCounter + 1;
    return TurnStart::Capture;
}

uint64_t FramePump::fastestInterval() const
{
    uint64_t fastest = 0;
    for (const FrameSubscription* subscription : subscribers) {
        const uint64_t interval = subscription->intervalUs.load();
        if (fastest == 0 || interval < fastest)
            fastest = interval;
    }
    return fastest;
}

void FramePump::pauseAfterDrop()
{
    MutexLock lock(frameMutex);
    clock.waitUntil(lock, wake, deadlineAfter(clock.nowNs(), kDropPauseUs), [this] {
        frameMutex.assertHeld();
        return stop;
    });
}

bool FramePump::changedSince(uint64_t pixelSerial, Region& area) const
{
    area.clear();
    if (pixelSerial < firstReusable || pixelSerial > serialCounter)
        return false;
    if (pixelSerial == serialCounter)
        return true;
    // Records are kept for every published serial, oldest first.
    if (records.empty() || records[0].serial > pixelSerial + 1)
        return false;
    // Serials in the ring are consecutive, so the subtraction gives an index. With records 5 to 9
    // and an image of frame 6, it starts at index 2, record 7; an image of frame 3 was refused
    // above, as record 4 is gone.
    for (size_t i = size_t(pixelSerial + 1 - records[0].serial); i < records.size(); ++i)
        addChangedArea(records[i].dirty, records[i].moves, area);
    return true;
}

FramePump::Grab FramePump::captureInto(PooledImage& image, PendingDamage& grabbed,
                                       StaleArea& stale)
{
    bool staleKnown = false;
    CaptureSize newest;
    {
        MutexLock lock(frameMutex);
        // Worked out before the capture lock, as the two mutexes are never held together. It stays
        // valid because only this thread publishes, and frames are dropped only after it has been
        // joined.
        staleKnown = changedSince(image.pixelSerial, stale.area);
        if (current != nullptr)
            newest = {current->image.width, current->image.height};
    }
    CaptureLock capture(*this);
    SysCapture* plugin = capture.capture();
    if (plugin == nullptr)
        return Grab::Failed;
    const Region dirty = plugin->grab(); // before moves, which tell of this grab
    grabbed.add(dirty, plugin->moves());
    const CaptureSize size = plugin->size();
    // Before the first frame newest.width is 0, so the turn is not idle and a copy is tried even
    // without damage.
    const bool idle =
        grabbed.dirty().isEmpty() && grabbed.moves().count == 0 && newest.width > 0;
    // Such a frame would not be published; nor would one of a size the plug-in reported at an
    // idle turn before without having a frame of it, which comes with damage when it does.
    if (idle && (size == newest || (sizeWithoutFrame.width > 0 && size == sizeWithoutFrame)))
        return Grab::Unchanged;

    FlightZone zone(FlightKind::Publish);
    bool copied = false;
    if (!staleKnown || image.image.width != size.width || image.image.height != size.height) {
        copied = plugin->copyFrame(image.image);
    } else {
        // The area so far ends at the newest published frame; this adds what the pending grabs
        // changed.
        addChangedArea(grabbed.dirty(), grabbed.moves(), stale.area);
        if (stale.area.rects.size() <= kDisjointCopyRects)
            Region::makeDisjoint(stale.area.rects, stale.pieces);
        copied = plugin->copyStale(stale.area, image.image);
    }
    const bool sizeLacked = idle && copied && image.image.width == newest.width
                            && image.image.height == newest.height;
    // Say the published frame is 1920x1080 and the plug-in reports 2560x1440 without damage. If
    // the copy still comes out 1920x1080, the new size is remembered and later idle turns skip the
    // copy; any other outcome forgets it.
    sizeWithoutFrame = sizeLacked ? size : CaptureSize{};
    return copied ? Grab::Copied : Grab::Failed;
}

bool FramePump::publish(PooledImage* image, const Region& dirty, const MoveList& moves)
{
    PooledImage* previous = nullptr;
    uint64_t serial = 0;
    {
        MutexLock lock(frameMutex);
        if (dirty.isEmpty() && moves.count == 0 && current != nullptr
            && sameSize(current->image, image->image)) {
            // The copy brought it to the newest frame's pixels.
            image->pixelSerial = current->serial;
            return false;
        }
        serial = ++serialCounter;
        assert(image->serial == serial);
        if (current != nullptr && !sameSize(current->image, image->image))
            firstReusable = serial;
        image->pixelSerial = serial;
        previous = std::exchange(current, image);
        records.push(serial, clock.nowNs(), dirty, moves);
        // Told under frameMutex, so no subscription can be removed in the middle of the walk.
        wakeSubscribers();
    }
    if (previous != nullptr)
        previous->release();
    FlightRecorder::mark(FlightKind::Produced, uint32_t(serial));
    frameReady.notify_all();
    return true;
}

void FramePump::wakeSubscribers()
{
    for (FrameSubscription* subscription : subscribers) {
        if (subscription->wake != nullptr)
            subscription->wake->notify();
    }
}

void FramePump::dropFrames()
{
    PooledImage* dropped = nullptr;
    {
        MutexLock lock(frameMutex);
        // Only the pump's reference goes; a session that collected the frame keeps its own.
        dropped = std::exchange(current, nullptr);
        records.clear();
        // Puts every serial so far out of changedSince's reach, so the next plug-in's frames start
        // from whole copies.
        firstReusable = serialCounter + 1;
    }
    if (dropped != nullptr)
        dropped->release();
}

} // namespace Vonari
