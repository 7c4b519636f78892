#pragma once

#include "base/Timer.h"

#include <QTimer>

#include <functional>

namespace Vonari {

// A Timer on Qt's own clock, for the process's real clock.
class QtTimer final : public Timer
{
public:
    // The timer is a child of context, so that it moves to another thread with it; without a
    // context it stays on the thread that made it.
    QtTimer(QObject* context, Shots shots, std::function<void()> fired);

    void start(std::chrono::milliseconds interval) override;
    void stop() override;
    bool isActive() const override;
    std::chrono::milliseconds interval() const override;

private:
    QTimer timer;
    const std::function<void()> fired;
};

} // namespace Vonari
