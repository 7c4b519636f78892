/*
 * Supplies the process-wide relaunch clock from Qt's elapsed timer and single-shot timers.
 */
#include "app/RelaunchClock.h"

#include <QElapsedTimer>
#include <QTimer>

namespace {

class SteadyRelaunchClock final : public RelaunchClock
{
public:
    SteadyRelaunchClock() { m_elapsed.start(); }

    qint64 nowMs() override { return m_elapsed.elapsed(); }

    void callAfter(std::chrono::milliseconds delay, QObject* context,
                   std::function<void()> action) override
    {
        QTimer::singleShot(delay, context, std::move(action));
    }

private:
    QElapsedTimer m_elapsed;
};

} // namespace

RelaunchClock& RelaunchClock::steady()
{
    // Built at the first call, so nowMs() counts from then, not from the start of the process.
    static SteadyRelaunchClock clock;
    return clock;
}
