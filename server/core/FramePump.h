#pragma once

#include "base/Clock.h"
#include "base/ImagePool.h"
#include "base/Mutex.h"
#include "base/PooledImage.h"
#include "core/FrameHandOff.h"
#include "core/FrameRecordRing.h"
#include "core/FrameSubscription.h"
#include "core/PublishedGeometry.h"
#include "core/SysCapture.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace Vonari {

class CaptureLock;
class PendingDamage;
class SysCapture;
class TimerResolutionHold;

// Owns the capture plugin and turns it into a stream of published frames that every
// subscribed session takes at its own pace. One "capture" thread paces itself by the fastest
// subscriber and publishes a frame only when something changed. A pooled image that still holds
// an earlier frame of the capture gets only what changed since then copied into it.
//
// Lock order: the pool's mutex may be taken while frameMutex is held, never the reverse;
// captureMutex and frameMutex are never held together; a subscriber's wake is told of frames
// with frameMutex held; the published geometry's lock is taken last.
class FramePump
{
    // Takes captureMutex and reads the plugin under it.
    friend class CaptureLock;

public:
    static constexpr size_t kPoolImages = 6;

    // requestTimerResolution takes (true) or drops (false) one reference on the fine system
    // timer resolution, which the capture thread holds while it paces frames.
    explicit FramePump(Clock& clock, std::function<void(bool take)> requestTimerResolution = {});
    ~FramePump();

    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    // Replaces the plugin: the capture thread is stopped, the published frames are dropped,
    // and with a plugin a new thread starts. Serials keep counting across replacements.
    void setCapture(std::unique_ptr<SysCapture> plugin) EXCLUDES(captureMutex, frameMutex);
    // Stops and joins the capture thread, if one runs; waiting sessions return.
    void stopThread() EXCLUDES(frameMutex);
    bool hasPlugin() const { return hasCapture.load(); }
    // Any thread, without the capture lock: the plug-in's input geometry as of the last release
    // of that lock, or of the plug-in's arrival; none while there is no plug-in.
    std::optional<InputGeometry> publishedGeometry() const { return geometry.latest(); }
    // The time the pump paces frames by, and its subscribers wait for them by.
    Clock& frameClock() const { return clock; }

    // A new subscriber starts after the newest published frame. Its wake, if it has one, hears
    // of every frame published from then on and of every stop of the capture thread.
    void subscribe(FrameSubscription* subscription, uint64_t intervalUs) EXCLUDES(frameMutex);
    void unsubscribe(FrameSubscription* subscription) EXCLUDES(frameMutex);
    // Called when a subscriber shortened its interval; the capture thread takes it at its
    // next turn.
    void wakeCapture();

    // Fills out with the newest frame newer than lastSerial and the damage and moves published
    // after lastSerial, and advances lastSerial to it; no frame when there is none newer.
    FrameHandOff& collect(FrameHandOff& out, uint64_t& lastSerial) EXCLUDES(frameMutex);
    // True when a frame newer than lastSerial exists, or the capture thread stopped while the
    // call waited; false when the timeout ran out first. A timeout of 0 or less does not wait.
    bool waitForFrame(uint64_t lastSerial, int64_t timeoutUs) EXCLUDES(frameMutex);

private:
    // What the capture thread carries from turn to turn; times in frame clock nanoseconds.
    struct Pacing
    {
        uint64_t intervalUs = 0;     // the fastest subscriber's, as of the last turn
        int64_t nextCaptureNs = 0;
        bool intervalChanged = false; // this turn found a new interval
        uint64_t serial = 0;          // what this turn's frame will carry when published
    };
    enum class TurnStart
    {
        Stop,
        Skip,
        Capture,
    };
    // What a pooled image lacks of the newest frame, with the storage its cutting works in.
    struct StaleArea
    {
        Region area;
        std::vector<Rect> pieces;
    };
    enum class Grab
    {
        Unchanged, // nothing to publish, nothing copied
        Copied,
        Failed,    // no frame came out; the image's pixels are unknown
    };

    // The capture thread's body.
    void run();
    // Waits for a subscriber and for the next capture time.
    TurnStart beginTurn(Pacing& pacing, TimerResolutionHold& resolution) EXCLUDES(frameMutex);
    uint64_t fastestInterval() const REQUIRES(frameMutex);
    // The pause after a dropped frame; only a stop request cuts it short.
    void pauseAfterDrop() EXCLUDES(frameMutex);
    // The area whose pixels changed since the published frame pixelSerial; false when that
    // is unknown (no such frame, records lost, another capture or size since).
    bool changedSince(uint64_t pixelSerial, Region& area) const REQUIRES(frameMutex);
    // Has the plug-in grab and, when that changed the newest frame, copy its frame into image:
    // only the area that changed when image holds one of its earlier frames.
    Grab captureInto(PooledImage& image, PendingDamage& grabbed, StaleArea& stale)
        EXCLUDES(frameMutex, captureMutex);
    // Makes image the newest frame unless nothing changed; false when it was not published.
    bool publish(PooledImage* image, const Region& dirty, const MoveList& moves)
        EXCLUDES(frameMutex);
    void dropFrames() EXCLUDES(frameMutex);
    void wakeSubscribers() REQUIRES(frameMutex);

    Clock& clock;
    const std::function<void(bool take)> requestTimerResolution;

    Mutex captureMutex;
    std::unique_ptr<SysCapture> capture GUARDED_BY(captureMutex);
    // A size the plug-in reported at an idle turn while the frame it copied out kept the
    // published frame's size; none otherwise.
    CaptureSize sizeWithoutFrame GUARDED_BY(captureMutex);
    std::atomic<bool> hasCapture{false};
    std::atomic<int32_t> swapInProgress{0};
    // Written whenever captureMutex is let go with a plug-in, whose holder may have changed it.
    PublishedGeometry geometry;

    ImagePool pool{kPoolImages};

    Mutex frameMutex;
    std::condition_variable frameReady;
    PooledImage* current GUARDED_BY(frameMutex) = nullptr; // holds the pump's reference
    FrameRecordRing records GUARDED_BY(frameMutex);
    uint64_t serialCounter GUARDED_BY(frameMutex) = 0;
    // The oldest published frame whose pixels may seed a partial copy: one of the current
    // capture, of the current size.
    uint64_t firstReusable GUARDED_BY(frameMutex) = 1;
    std::vector<FrameSubscription*> subscribers GUARDED_BY(frameMutex);
    std::condition_variable wake;
    std::thread thread;
    // Asks the capture thread to end; cleared when a new thread starts.
    bool stop GUARDED_BY(frameMutex) = false;
    // The capture thread's stops so far. A wait for a frame under way when one comes ends with
    // it; later waits wait their time, so that a session with no capture behind it still sleeps.
    uint64_t stops GUARDED_BY(frameMutex) = 0;
};

} // namespace Vonari
