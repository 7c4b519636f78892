#include "base/QtTimer.h"

namespace Vonari {

QtTimer::QtTimer(QObject* context, Shots shots, std::function<void()> action)
    : timer(context), fired(std::move(action))
{
    timer.setSingleShot(shots == Shots::Once);
    QObject::connect(&timer, &QTimer::timeout, [this] { fired(); });
}

void QtTimer::start(std::chrono::milliseconds interval)
{
    timer.start(interval);
}

void QtTimer::stop()
{
    timer.stop();
}

bool QtTimer::isActive() const
{
    return timer.isActive();
}

std::chrono::milliseconds QtTimer::interval() const
{
    return timer.intervalAsDuration();
}

} // namespace Vonari
