#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace Vonari {

// The clipboard of the desktop this process stands in for, where there is no system
// clipboard: one UTF-8 text and a sequence number that changes with every copy, as the
// system's does. The clipboard monitor watches it; a test copies to it as another program
// would. Any thread may use it.
class ProcessClipboard
{
public:
    // What a copy by any program does: the text replaces the old one and counts as a change.
    void copy(const std::string& text);
    std::string text() const;
    uint32_t sequence() const;

    // Waits until the sequence differs from seen, keepWaiting turns false or the limit has
    // passed; returns the sequence then.
    uint32_t waitForChange(uint32_t seen, const std::atomic<bool>& keepWaiting,
                           std::chrono::milliseconds limit);
    // Makes every waiter look at its flag again.
    void wakeWaiters();

private:
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::string content;
    uint32_t counter = 0;
};

ProcessClipboard& processClipboard();

} // namespace Vonari
