#pragma once

#include "core/SysCapture.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace Vonari {

class Clock;
class Timer;
class ForcedOutputSize;
class FramePump;
class SharedCaptureTarget;
struct CaptureTarget;

// Keeps the frame pump supplied with a capture plugin, on the main thread: builds the first,
// rebuilds it when the capture target or the desktop changes, and retries every tick of its
// timer while there is none. Size changes it sees are announced to the clients.
class CaptureWatchdog
{
public:
    static constexpr std::chrono::milliseconds kRestartInterval{2000};
    // Lets the display configuration settle before a plugin is built on the new topology.
    static constexpr std::chrono::milliseconds kRestartPause{500};

    using CaptureFactory =
        std::function<std::unique_ptr<SysCapture>(const SharedCaptureTarget& target)>;

    // createCapture builds a plugin that follows target, not yet started, or none; each is
    // given the forced output size outputSize holds then; resized tells the clients a new
    // framebuffer size; clock times the pause of a restart and runs the retry timer.
    CaptureWatchdog(FramePump& pump, CaptureFactory createCapture, SharedCaptureTarget& target,
                    const ForcedOutputSize& outputSize,
                    std::function<void(int32_t width, int32_t height)> resized, Clock& clock);

    CaptureWatchdog(const CaptureWatchdog&) = delete;
    CaptureWatchdog& operator=(const CaptureWatchdog&) = delete;

    // Hands the pump its first plugin; false, with one line on standard error, when none could
    // be built and started.
    bool startCapture();
    // The retry timer runs between these.
    void startWatching();
    void stopWatching();

    // Moves the capture to wanted, rebuilding the plugin if that changed.
    void switchCapture(const CaptureTarget& wanted);
    // Rebuilds the plugin for the current capture target; on failure the next tick retries.
    void restartCapture();
    // A tick of the retry timer: builds a plugin when the pump has none.
    void onCheckRestart();
    // Lets the plugin adopt a changed display, and announces its size when that changed and
    // the output size is not forced.
    void checkCaptureSize();

private:
    // The plugin the options and the current capture target ask for, started; none when it
    // cannot be built or started.
    std::unique_ptr<SysCapture> buildCapture();
    // Hands the pump a plugin built afresh, whose size goes to size; false, with the line
    // failure on standard error, when none could be built.
    bool installCapture(const char* failure, CaptureSize& size);

    FramePump& pump;
    const CaptureFactory createCapture;
    SharedCaptureTarget& target;
    const ForcedOutputSize& outputSize;
    const std::function<void(int32_t width, int32_t height)> resized;
    Clock& clock;
    const std::unique_ptr<Timer> restartTimer;
};

} // namespace Vonari
