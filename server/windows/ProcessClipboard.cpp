#include "windows/ProcessClipboard.h"

namespace Vonari {

void ProcessClipboard::copy(const std::string& text)
{
    {
        std::lock_guard lock(mutex);
        content = text;
        ++counter;
    }
    changed.notify_all();
}

std::string ProcessClipboard::text() const
{
    std::lock_guard lock(mutex);
    return content;
}

uint32_t ProcessClipboard::sequence() const
{
    std::lock_guard lock(mutex);
    return counter;
}

uint32_t ProcessClipboard::waitForChange(uint32_t seen, const std::atomic<bool>& keepWaiting,
                                         std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex);
    changed.wait_for(lock, limit, [&] { return counter != seen || !keepWaiting.load(); });
    return counter;
}

void ProcessClipboard::wakeWaiters()
{
    // Under the mutex, so that a waiter between its flag test and its wait is not missed.
    std::lock_guard lock(mutex);
    changed.notify_all();
}

ProcessClipboard& processClipboard()
{
    static ProcessClipboard clipboard;
    return clipboard;
}

} // namespace Vonari
