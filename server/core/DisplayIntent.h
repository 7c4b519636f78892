#pragma once

#include "core/DisplayRequest.h"
#include "core/DisplayState.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace Vonari {

class CaptureWatchdog;
class Clock;
class Timer;
class SessionRegistry;
class SysDisplay;

// When the virtual display runs, as the command line asks.
struct DisplaySettings
{
    bool helper = false;     // while a client is connected
    bool standalone = false; // from start-up on, whether or not a client is connected
};

// The tray's display intent and the virtual display policy that carries it out, on the main
// thread. The intent waits while no client is connected (unless the display is standalone),
// and until the first client reports its orientation or the fallback time has passed; every
// change of the published state moves the capture to the display it should follow.
class DisplayIntent
{
public:
    static constexpr std::chrono::milliseconds kOrientationFallback{1000};

    // createDisplay builds the policy, or none where the platform has none; changed is called
    // whenever the published state changed; clock runs the orientation fallback's timer.
    DisplayIntent(std::function<std::unique_ptr<SysDisplay>()> createDisplay,
                  const SessionRegistry& sessions, CaptureWatchdog& capture,
                  std::function<void()> changed, const DisplaySettings& settings, Clock& clock);
    ~DisplayIntent();

    DisplayIntent(const DisplayIntent&) = delete;
    DisplayIntent& operator=(const DisplayIntent&) = delete;

    // Stored while no client is connected (unless the display is standalone), else handed to
    // the policy; false when it could not be applied.
    bool apply(const DisplayRequest& request);
    // One "DISPLAY_TRACE:" line for the tray's debug window.
    static void trace(const char* stage, const QString& detail, const DisplayRequest& request);
    bool ensureBackend();
    void release();
    // Takes a state the policy changed by itself.
    void poll();
    // Moves the capture to the display it should follow.
    void switchCapture();

    // The first client connected: its orientation is awaited afresh.
    void onFirstClient();
    // The last client left: the policy stops, unless the display is standalone.
    void onLastClientGone();
    // A client reported its orientation.
    void onOrientation();
    // A client finished its setup; without its orientation the fallback starts.
    void onClientSetupComplete();

    const DisplayState& state() const { return displayState; }
    const DisplayRequest& intent() const { return desiredDisplay; }

private:
    void onOrientationFallback();
    bool policyRunning() const;

    const std::function<std::unique_ptr<SysDisplay>()> createDisplay;
    const SessionRegistry& sessions;
    CaptureWatchdog& capture;
    const std::function<void()> changed;
    const DisplaySettings settings;
    std::unique_ptr<SysDisplay> display;
    DisplayRequest desiredDisplay;
    DisplayState displayState;
    const std::unique_ptr<Timer> orientationTimer;
    bool orientationSeen = false;
};

} // namespace Vonari
