#pragma once

#include "app/RelaunchClock.h"

#include <QObject>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace Vonari {

// A relaunch clock that stands still until the test moves it; what falls due runs then, in the
// order of its times.
class ManualRelaunchClock final : public RelaunchClock
{
public:
    qint64 nowMs() override { return m_nowMs; }

    void callAfter(std::chrono::milliseconds delay, QObject* context,
                   std::function<void()> action) override
    {
        m_calls.push_back({m_nowMs + delay.count(), context, std::move(action)});
    }

    void advance(std::chrono::milliseconds by)
    {
        m_nowMs += by.count();
        for (;;) {
            const auto due = std::ranges::min_element(m_calls, {}, &Call::dueMs);
            if (due == m_calls.end() || due->dueMs > m_nowMs)
                return;
            const Call call = std::move(*due);
            m_calls.erase(due);
            if (call.context != nullptr)
                call.action();
        }
    }

    // Calls not yet due.
    size_t pending() const { return m_calls.size(); }

private:
    struct Call
    {
        qint64 dueMs;
        QPointer<QObject> context;
        std::function<void()> action;
    };

    qint64 m_nowMs = 1'000'000;
    std::vector<Call> m_calls;
};

} // namespace Vonari
