#pragma once

#include "base/Timer.h"

#include <QObject>

#include <chrono>
#include <functional>

namespace Vonari {

class ManualClock;

// A timer on a ManualClock: it falls due as the test moves the clock past its interval, and
// its action is then posted to its context's thread, to run in that thread's event loop.
class ManualTimer final : public Timer
{
public:
    ManualTimer(ManualClock& clock, QObject* context, Shots shots, std::function<void()> fired);
    ~ManualTimer() override;

    ManualTimer(const ManualTimer&) = delete;
    ManualTimer& operator=(const ManualTimer&) = delete;

    void start(std::chrono::milliseconds interval) override;
    void stop() override;
    bool isActive() const override;
    std::chrono::milliseconds interval() const override { return latestInterval; }

    // The clock's side: the run started as round fell due. Posted to the timer's thread; a
    // run stopped or started afresh since does nothing.
    void post(uint64_t round);

private:
    ManualClock& clock;
    const Shots shots;
    const std::function<void()> fired;
    std::chrono::milliseconds latestInterval{0};
    // Where the action runs: a child of the context, so that it moves threads with it.
    QObject anchor;
};

} // namespace Vonari
