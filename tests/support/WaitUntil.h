#pragma once

#include <QCoreApplication>
#include <QThread>

#include <chrono>

namespace Vonari {

// Polls a condition that another thread makes true, for at most the given time.
template <typename Condition>
bool waitUntil(Condition condition, int milliseconds = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QThread::msleep(2);
    }
    return true;
}

// The same on the main thread, which runs its queued work (the server's, the listeners') while
// it waits.
template <typename Condition>
bool serveUntil(Condition condition, int milliseconds = 10000)
{
    return waitUntil(
        [&] {
            QCoreApplication::processEvents();
            return condition();
        },
        milliseconds);
}

} // namespace Vonari
