#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "core/SysClip.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>

namespace Vonari {

// The clipboard monitor over the system's clipboard. Threads: `monitor`, started by start and
// joined by stop (or the destructor); it listens for clipboard changes through a message-only
// window, or polls when no such window can be had, and calls the listener. setText runs on the
// caller's thread.
class WinClip final : public SysClip
{
public:
    // Without a listening window the monitor looks at the clipboard this often.
    static constexpr uint32_t kPollMs = 250;
    // Another program may hold the clipboard open for a moment.
    static constexpr int kOpenTries = 5;
    static constexpr uint32_t kOpenRetryMs = 10;
    // How long the monitor waits for a write in flight to learn its sequence number; a write
    // takes at most its clipboard tries, so this is only a bound.
    static constexpr int64_t kWriteSettleMs = 1000;

    // clock bounds the wait for a write in flight.
    explicit WinClip(Clock& clock) : clock(clock) {}
    ~WinClip() override;

    WinClip(const WinClip&) = delete;
    WinClip& operator=(const WinClip&) = delete;

    // The text already on the clipboard is not reported. False, with one line on standard
    // error, when the stop event cannot be made.
    bool start() override;
    void setListener(Listener newListener) override EXCLUDES(mutex);
    // Puts the text (up to a NUL, LF line ends as CR LF) on the clipboard; the change it causes
    // is not reported. False, with the earlier state back, when the clipboard cannot be written.
    bool setText(const std::string& text) override EXCLUDES(mutex);
    void stop() override;

private:
    void monitorMain();
    // True once it ran until stopped; false when the window could not be had.
    bool runListenerWindow();
    void onClipboardChanged() EXCLUDES(mutex);
    // True when the change at sequence is setText's own write, whole or a step of it; waits
    // for the writes in flight to learn their numbers first.
    bool isOwnWrite(uint32_t sequence) EXCLUDES(mutex);

    Clock& clock;
    std::thread monitor;
    std::atomic<bool> running{false};
    // Manual reset: wakes the monitor in either mode. A HANDLE, made by start, closed by stop.
    void* stopEvent = nullptr;
    // Never held while the clipboard is open or the listener runs.
    Mutex mutex;
    Listener listener GUARDED_BY(mutex);
    // The text last seen on the clipboard or put there, as reading the clipboard gives it back
    // (LF line ends, up to a NUL): a change that leaves it there is no news, so a client's text
    // never travels back.
    std::string lastText GUARDED_BY(mutex);
    // What the clipboard holds as far as the monitor knows: the text last read there or last
    // written there; lastText goes back to it when a write fails and none is under way.
    std::string settledText GUARDED_BY(mutex);
    // setText's writes under way; until they have closed the clipboard, their changes cannot
    // be told from another program's.
    int writesInFlight GUARDED_BY(mutex) = 0;
    // The sequence number the latest write left, until a change at or past it was seen: a
    // change at that number or before it is a write's own; one past it is another program's
    // copy, and news.
    std::optional<uint32_t> ownSequence GUARDED_BY(mutex);
    // Told when a write has learnt its number or given up.
    std::condition_variable writeSettled;
    // The monitor thread's once it runs; start sets it before.
    uint32_t lastSequence = 0;
};

} // namespace Vonari
