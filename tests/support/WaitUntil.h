#pragma once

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

} // namespace Vonari
