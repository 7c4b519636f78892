#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>

class QObject;

// The time the host's relaunch rule reads: how long a server ran, and the pause before it is
// started again. Tests drive one by hand instead of waiting.
class RelaunchClock
{
public:
    virtual ~RelaunchClock() = default;

    // Steady milliseconds; only differences mean anything.
    virtual qint64 nowMs() = 0;

    // Runs the action once after the delay, on the context's thread; never once the context is
    // gone.
    virtual void callAfter(std::chrono::milliseconds delay, QObject* context,
                           std::function<void()> action) = 0;

    // The process's real one, on the Qt event loop.
    static RelaunchClock& steady();
};
