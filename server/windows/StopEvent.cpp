/*
 * Lets one process ask the server to stop through a named event, and learn when it has gone. The
 * server's watcher thread sleeps on the event and runs the callback when it is set. The requester
 * sets the event, then polls for its name, which Windows removes with the last open handle. This
 * works only if nobody else keeps a handle, so the helpers close theirs at once.
 */
#include "windows/StopEvent.h"

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/MutexLock.h"
#include "base/WideString.h"

#include <windows.h>

#include <iterator>
#include <thread>
#include <utility>

namespace Vonari {

namespace {

constexpr const WCHAR* kStopEventName = W("Local\\VonariServerStop");
constexpr std::chrono::milliseconds kStopPoll{25};

// Indexed by the kStop result constants, 0 to 3, so the order must match theirs.
constexpr const char* kStopResultTexts[] = {
    "no server was running",
    "stopped",
    "asked to stop, still shutting down",
    "could not signal the server",
};

// Whether some process still holds the stop event.
bool stopEventExists()
{
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, kStopEventName);
    if (event == nullptr)
        return false;
    // Left open, this handle would itself keep the name alive and the polling would never see the
    // server go.
    CloseHandle(event);
    return true;
}

Mutex installLock;
bool watcherInstalled GUARDED_BY(installLock) = false;

} // namespace

bool installStopWatcher(std::function<void()> callback)
{
    MutexLock lock(installLock);
    if (watcherInstalled)
        return true;
    // Manual reset and initially unset: once set, the event stays set. The handle is left open on
    // purpose, since its existence is what marks a running server.
    const HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, kStopEventName);
    if (stopEvent == nullptr)
        return false;
    // The callback moves into the thread and runs there, without installLock held.
    std::thread([stopEvent, onStop = std::move(callback)] {
        if (WaitForSingleObject(stopEvent, INFINITE) == WAIT_OBJECT_0)
            onStop();
    }).detach();
    watcherInstalled = true;
    return true;
}

bool signalServerStop()
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEventName);
    if (event == nullptr)
        return false;
    const bool signalled = SetEvent(event) != FALSE;
    CloseHandle(event);
    return signalled;
}

int requestServerStop(std::chrono::milliseconds timeout, Clock& clock)
{
    if (!signalServerStop()) {
        // Only a missing name means no server; a refused open (a server running elevated, say)
        // or a refused set is a server this process cannot signal.
        return GetLastError() == ERROR_FILE_NOT_FOUND ? kStopNoServer : kStopCouldNotSignal;
    }
    const int64_t deadlineNs = deadlineIn(clock, timeout);
    // Existence is tested before the deadline, so even a zero timeout answers kStopStopped if the
    // server has already gone.
    while (stopEventExists()) {
        if (clock.nowNs() >= deadlineNs)
            return kStopStillShuttingDown;
        clock.pause(kStopPoll);
    }
    return kStopStopped;
}

const char* stopResultText(int result)
{
    if (result < 0 || result >= int(std::size(kStopResultTexts)))
        return "unknown";
    return kStopResultTexts[result];
}

} // namespace Vonari
