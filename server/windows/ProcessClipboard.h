#pragma once

#include "base/Mutex.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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
    void copy(const std::string& text) EXCLUDES(mutex);
    std::string text() const EXCLUDES(mutex);
    uint32_t sequence() const EXCLUDES(mutex);

    // Waits until the sequence differs from seen, keepWaiting turns false or the limit has
    // passed; returns the sequence then.
    uint32_t waitForChange(uint32_t seen, const std::atomic<bool>& keepWaiting,
                           std::chrono::milliseconds limit) EXCLUDES(mutex);
    // Makes every waiter look at its flag again.
    void wakeWaiters() EXCLUDES(mutex);

private:
    mutable Mutex mutex;
    std::condition_variable changed;
    std::string content GUARDED_BY(mutex);
    uint32_t counter GUARDED_BY(mutex) = 0;
};

ProcessClipboard& processClipboard();

} // namespace Vonari
