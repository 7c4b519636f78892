#include "windows/StopEvent.h"

#include "base/WideString.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <iterator>
#include <mutex>
#include <thread>
#include <utility>

namespace Vonari {

namespace {

constexpr const WCHAR* kStopEventName = W("Local\\VonariServerStop");
constexpr DWORD kStopPollMs = 25;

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
    CloseHandle(event);
    return true;
}

// The watcher's way out. The orderly shutdown leaves through _exit, which runs no exit
// handlers: the watcher then ends with the process. An exit that runs static destructors (a
// failed start returns from main) first tells the watcher to quit and lets it leave its wait,
// so that the objects it waits on are not torn down under it.
struct StopWatcher
{
    HANDLE quitEvent = nullptr;
    std::future<void> ended;
};

constexpr auto kWatcherExitLimit = std::chrono::seconds(1);

std::mutex installLock;

StopWatcher& stopWatcher()
{
    static StopWatcher watcher;
    return watcher;
}

void endStopWatcher()
{
    StopWatcher& watcher = stopWatcher();
    SetEvent(watcher.quitEvent);
    watcher.ended.wait_for(kWatcherExitLimit);
}

} // namespace

bool installStopWatcher(std::function<void()> callback)
{
    std::lock_guard lock(installLock);
    StopWatcher& watcher = stopWatcher();
    if (watcher.quitEvent != nullptr)
        return true;
    const HANDLE stopEvent = CreateEventW(nullptr, TRUE, FALSE, kStopEventName);
    if (stopEvent == nullptr)
        return false;
    const HANDLE quitEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (quitEvent == nullptr) {
        CloseHandle(stopEvent);
        return false;
    }
    std::promise<void> ending;
    watcher.ended = ending.get_future();
    std::thread([stopEvent, quitEvent, onStop = std::move(callback),
                 ending = std::move(ending)]() mutable {
        const HANDLE events[] = {stopEvent, quitEvent};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0)
            onStop();
        ending.set_value();
    }).detach();
    watcher.quitEvent = quitEvent;
    std::atexit(endStopWatcher);
    return true;
}

int requestServerStop(uint32_t timeoutMs)
{
    const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEventName);
    if (event == nullptr)
        return kStopNoServer;
    const bool signalled = SetEvent(event) != FALSE;
    CloseHandle(event);
    if (!signalled)
        return kStopCouldNotSignal;
    const ULONGLONG asked = GetTickCount64();
    while (stopEventExists()) {
        if (GetTickCount64() - asked >= timeoutMs)
            return kStopStillShuttingDown;
        Sleep(kStopPollMs);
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
