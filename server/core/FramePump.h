#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Vonari {

class SysCapture;

// One session's registration at the pump, embedded in its protocol object.
struct FrameSubscription
{
    uint64_t lastSerial = 0;                // newest frame the session has taken
    std::atomic<uint64_t> intervalUs{0};    // wanted frame interval; the capture thread reads it
    bool active = false;
};

// Access to the capture plugin under the pump's capture lock. Empty (no lock, no plugin)
// while the plugin is being replaced, so readers skip it instead of blocking behind the swap.
class CaptureLock
{
public:
    CaptureLock() = default;
    CaptureLock(std::mutex& mutex, SysCapture* capture) : lock(mutex), plugin(capture) {}

    SysCapture* capture() const { return plugin; }
    bool ownsLock() const { return lock.owns_lock(); }
    void unlock()
    {
        if (lock.owns_lock())
            lock.unlock();
        plugin = nullptr;
    }

private:
    std::unique_lock<std::mutex> lock;
    SysCapture* plugin = nullptr;
};

// Owns the capture plugin and shares it among the sessions.
class FramePump
{
public:
    FramePump();
    ~FramePump();

    FramePump(const FramePump&) = delete;
    FramePump& operator=(const FramePump&) = delete;

    void setCapture(std::unique_ptr<SysCapture> plugin);
    CaptureLock lockCapture();

    void subscribe(FrameSubscription* subscription, uint64_t intervalUs);
    void unsubscribe(FrameSubscription* subscription);
    // Lets the capture thread see a shorter subscriber interval at once.
    void wakeCapture();

private:
    std::mutex captureMutex;
    std::unique_ptr<SysCapture> capture;
    bool hasCapture = false;
    std::atomic<int32_t> swapInProgress{0};

    std::mutex frameMutex;
    uint64_t serialCounter = 0;
    std::vector<FrameSubscription*> subscribers;
    std::condition_variable wake;
};

} // namespace Vonari
