#include "windows/StopEvent.h"

#include "support/FreshProcess.h"
#include "support/MachineClock.h"
#include "support/WaitUntil.h"

#include "base/WideString.h"

#include <sim/Machine.h>
#include <windows.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>

// The named stop event: the server's watcher and the client side of --stop, with this test
// holding the event where a server would.

namespace Vonari {
namespace {

constexpr const WCHAR* kStopEventName = W("Local\\VonariServerStop");
constexpr std::chrono::milliseconds kStopTimeout{15'000};
// The machine's time, which a test may speed up.
MachineClock machineClock;

// The event as a running server holds it.
class HeldStopEvent
{
public:
    HeldStopEvent() : event(CreateEventW(nullptr, TRUE, FALSE, kStopEventName)) {}
    ~HeldStopEvent() { letGo(); }
    HeldStopEvent(const HeldStopEvent&) = delete;
    HeldStopEvent& operator=(const HeldStopEvent&) = delete;

    bool held() const { return event != nullptr; }
    bool isSet() const { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
    // Waits for the request, at most the time given, then lets go.
    void letGoWhenSet(DWORD milliseconds)
    {
        WaitForSingleObject(event, milliseconds);
        letGo();
    }
    void letGo()
    {
        if (event != nullptr)
            CloseHandle(std::exchange(event, nullptr));
    }

private:
    HANDLE event;
};

bool stopEventExists()
{
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, kStopEventName);
    if (event != nullptr)
        CloseHandle(event);
    return event != nullptr;
}

TEST(RequestServerStopTest, WithoutAServerNothingIsAsked)
{
    EXPECT_EQ(requestServerStop(kStopTimeout, machineClock), kStopNoServer);
}

TEST(RequestServerStopTest, AServerThatLeavesWhenAskedHasStopped)
{
    HeldStopEvent server;
    ASSERT_TRUE(server.held());
    std::thread leaving([&] { server.letGoWhenSet(10'000); });
    EXPECT_EQ(requestServerStop(kStopTimeout, machineClock), kStopStopped);
    leaving.join();
}

// The time limit runs on the clock handed in, here the machine's, which the test speeds up: 15
// seconds pass in milliseconds.
TEST(RequestServerStopTest, AServerThatStaysIsStillShuttingDownWhenTheTimeIsUp)
{
    HeldStopEvent server;
    ASSERT_TRUE(server.held());
    sim::setClockFactor(10'000);
    const ULONGLONG asked = GetTickCount64();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(requestServerStop(kStopTimeout, machineClock), kStopStillShuttingDown);
    EXPECT_GE(GetTickCount64() - asked, ULONGLONG(kStopTimeout.count()));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    EXPECT_TRUE(server.isSet());
}

// A server this process may not reach (one running elevated) is there all the same: it is
// reported, not taken for no server.
TEST(RequestServerStopTest, AnEventThatCannotBeOpenedOrSetIsReported)
{
    for (const char* refused : {"OpenEventW", "SetEvent"}) {
        SCOPED_TRACE(refused);
        HeldStopEvent server;
        ASSERT_TRUE(server.held());
        sim::failNext(refused, ERROR_ACCESS_DENIED);
        EXPECT_EQ(requestServerStop(kStopTimeout, machineClock), kStopCouldNotSignal);
        EXPECT_FALSE(server.isSet());
    }
}

TEST(StopResultTextTest, NamesEveryResult)
{
    const std::pair<int, std::string> kTexts[] = {
        {kStopNoServer, "no server was running"},
        {kStopStopped, "stopped"},
        {kStopStillShuttingDown, "asked to stop, still shutting down"},
        {kStopCouldNotSignal, "could not signal the server"},
        {-1, "unknown"},
        {4, "unknown"},
    };
    for (const auto& [result, text] : kTexts)
        EXPECT_EQ(stopResultText(result), text) << result;
}

// The watcher lives for the rest of its process, so these run in processes of their own.

TEST(StopWatcherTest, CallsTheFirstCallbackOnceWhenTheEventIsSet)
{
    runInFreshProcess([] {
        std::atomic<int> first{0};
        std::atomic<int> second{0};
        ASSERT_TRUE(installStopWatcher([&] { ++first; }));
        EXPECT_TRUE(installStopWatcher([&] { ++second; }));
        EXPECT_TRUE(stopEventExists());
        const HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, kStopEventName);
        ASSERT_NE(event, nullptr);
        ASSERT_TRUE(SetEvent(event));
        CloseHandle(event);
        EXPECT_TRUE(waitUntil([&] { return first.load() == 1; }));
        EXPECT_EQ(second.load(), 0);
    });
}

TEST(StopWatcherTest, WithoutTheStopEventNothingIsInstalled)
{
    runInFreshProcess([] {
        sim::failNext("CreateEventW", ERROR_ACCESS_DENIED);
        EXPECT_FALSE(installStopWatcher([] {}));
        EXPECT_FALSE(stopEventExists());
    });
}

} // namespace
} // namespace Vonari
