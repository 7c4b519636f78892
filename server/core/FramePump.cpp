#include "core/FramePump.h"

#include "base/FlightClock.h"
#include "base/FlightKind.h"
#include "base/FlightRecorder.h"
#include "base/FlightZone.h"
#include "base/MutexLock.h"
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

bool sameSize(const Image& a, const Image& b)
{
    return a.width == b.width && a.height == b.height;
}

} // namespace

FramePump::FramePump(Clock& frameClock, std::function<void(bool take)> requestResolution)
    : clock(frameClock), requestTimerResolution(std::move(requestResolution))
{
}

FramePump::~FramePump()
{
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
        pluginSet = capture != nullptr;
        hasCapture.store(pluginSet);
    }
    swapInProgress.fetch_sub(1);
    dropFrames();
    plugin.reset(); // the old plugin, outside both locks

    if (pluginSet && !thread.joinable()) {
        {
            MutexLock lock(frameMutex);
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
        ++stops;
        wakeSubscribers();
    }
    wake.notify_all();
    frameReady.notify_all();
    thread.join();
}

CaptureLock FramePump::lockCapture()
{
    if (swapInProgress.load() > 0)
        return {};
    std::unique_lock lock(captureMutex);
    // Held from here on by the CaptureLock, which the analysis does not follow.
    captureMutex.assertHeld();
    SysCapture* plugin = capture.get();
    return CaptureLock(std::move(lock), plugin);
}

void FramePump::subscribe(FrameSubscription* subscription, uint64_t intervalUs)
{
    {
        MutexLock lock(frameMutex);
        if (subscription->active)
            return;
        subscription->intervalUs.store(intervalUs);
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

    current->addRef();
    out.frame = current;
    out.serial = current->serial;

    bool movesOk = true;
    bool contiguous = false;
    for (size_t i = 0; i < records.size(); ++i) {
        const FrameRecord& record = records[i];
        if (record.serial <= lastSerial)
            continue;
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
    for (;;) {
        const TurnStart start = beginTurn(pacing, resolution);
        if (start == TurnStart::Stop)
            break;
        if (start == TurnStart::Skip)
            continue;

        if (pacing.intervalChanged) {
            CaptureLock capture = lockCapture();
            if (capture.capture() == nullptr)
                continue;
            capture.capture()->setFrameInterval(int64_t(pacing.intervalUs));
        }

        PooledImage* image = pool.take(pacing.serial);
        if (image == nullptr) {
            FlightRecorder::mark(FlightKind::Dropped, 0);
            pauseAfterDrop();
            continue;
        }

        Region dirty;
        MoveList moves;
        bool produced = false;
        {
            CaptureLock capture = lockCapture();
            if (SysCapture* plugin = capture.capture()) {
                dirty = plugin->grab();
                moves = plugin->moves();
                FlightZone zone(FlightKind::Publish);
                produced = plugin->copyFrame(image->image);
            }
        }
        if (!produced || !publish(image, dirty, moves))
            image->release();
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
        pacing.nextCaptureNs = now;
    }
    if (now < pacing.nextCaptureNs) {
        // Only a stop ends this wait early: a new, shorter interval is taken at the next turn.
        clock.waitUntil(lock, wake, pacing.nextCaptureNs, [this] {
            frameMutex.assertHeld();
            return stop;
        });
        return TurnStart::Skip;
    }
    const int64_t step = int64_t(std::min(interval, kLongestIntervalUs)) * 1000;
    pacing.nextCaptureNs += step;
    if (pacing.nextCaptureNs < now)
        pacing.nextCaptureNs = now + step; // catch up by one interval at most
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

bool FramePump::publish(PooledImage* image, const Region& dirty, const MoveList& moves)
{
    PooledImage* previous = nullptr;
    uint64_t serial = 0;
    {
        MutexLock lock(frameMutex);
        if (dirty.isEmpty() && moves.count == 0 && current != nullptr
            && sameSize(current->image, image->image))
            return false;
        serial = ++serialCounter;
        assert(image->serial == serial);
        previous = std::exchange(current, image);
        records.push(serial, flightNowNs(), dirty, moves);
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
        dropped = std::exchange(current, nullptr);
        records.clear();
    }
    if (dropped != nullptr)
        dropped->release();
}

} // namespace Vonari
