/*
 * Guards a text and its change counter with one mutex and wakes waiting threads through a
 * condition variable.
 */
#include "windows/ProcessClipboard.h"

#include "base/MutexLock.h"

namespace Vonari {

void ProcessClipboard::copy(const std::string& text)
{
    {
        MutexLock lock(mutex);
        content = text;
        ++counter;
    }
    // Notified after unlocking, so a woken waiter need not block on a mutex still held here.
    changed.notify_all();
}

std::string ProcessClipboard::text() const
{
    MutexLock lock(mutex);
    return content;
}

uint32_t ProcessClipboard::sequence() const
{
    MutexLock lock(mutex);
    return counter;
}

uint32_t ProcessClipboard::waitForChange(uint32_t seen, const std::atomic<bool>& keepWaiting,
                                         std::chrono::milliseconds limit)
{
    MutexLock lock(mutex);
    // Tested before the first wait too, so a copy made since seen was read returns at once.
    changed.wait_for(lock.native(), limit, [&] {
        mutex.assertHeld();
        return counter != seen || !keepWaiting.load();
    });
    return counter;
}

// Clear the flag before calling: a waiter that still finds it set goes back to waiting.
void ProcessClipboard::wakeWaiters()
{
    // Under the mutex, so that a waiter between its flag test and its wait is not missed.
    MutexLock lock(mutex);
    changed.notify_all();
}

ProcessClipboard& processClipboard()
{
    static ProcessClipboard clipboard;
    return clipboard;
}

} // namespace Vonari
