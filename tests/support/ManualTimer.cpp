/*
 * Leaves the keeping of time to the ManualClock, which calls post() when a run falls due; the
 * action then runs from the event loop of the anchor's thread.
 */
#include "support/ManualTimer.h"

#include "support/ManualClock.h"

#include <QMetaObject>

namespace Vonari {

ManualTimer::ManualTimer(ManualClock& timerClock, QObject* context, Shots timerShots,
                         std::function<void()> action)
    : clock(timerClock), shots(timerShots), fired(std::move(action)), anchor(context)
{
}

ManualTimer::~ManualTimer()
{
    clock.disarm(*this);
}

void ManualTimer::start(std::chrono::milliseconds interval)
{
    latestInterval = interval;
    clock.arm(*this, interval, shots == Shots::Repeat);
}

void ManualTimer::stop()
{
    clock.disarm(*this);
}

bool ManualTimer::isActive() const
{
    return clock.isArmed(*this);
}

void ManualTimer::post(uint64_t round)
{
    // Queued, as the clock calls post() with its mutex held and takeRun() locks that mutex again.
    // Testing the round only on arrival drops a run stopped or restarted meanwhile.
    QMetaObject::invokeMethod(
        &anchor,
        [this, round] {
            if (clock.takeRun(*this, round))
                fired();
        },
        Qt::QueuedConnection);
}

} // namespace Vonari
