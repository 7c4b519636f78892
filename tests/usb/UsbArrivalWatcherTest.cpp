#include "usb/UsbArrivalWatcher.h"

#include "base/Clock.h"
#include "support/ConfigManager.h"
#include "support/FreshProcess.h"
#include "support/ManualClock.h"
#include "support/ThreadCount.h"
#include "usb/UsbLogCapture.h"

#include <cfgmgr32.h>
#include <sim/DeviceNotifications.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <usbiodef.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace Vonari {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

// A poll period no test waits for.
constexpr auto kNever = std::chrono::hours(1);
// The period of a poller on a test's clock.
constexpr auto kTick = std::chrono::milliseconds(20);

// The lookup of the system's functions is made once per process, so every test that depends
// on what it finds runs in a process of its own.

// cfgmgr32.dll as a Windows with device notifications has it.
// How long the work took.
template <typename Work>
Steady::duration timed(Work work)
{
    const auto start = Steady::now();
    work();
    return Steady::now() - start;
}

// One period of the poller passes, and it has begun the next.
void passTick(ManualClock& polls)
{
    polls.advance(kTick);
    EXPECT_TRUE(polls.awaitWaitOf(kTick));
}

// One wait of the watcher, that long on the clock.
bool waitOn(UsbArrivalWatcher& watcher, int milliseconds, Clock& clock = Clock::steady())
{
    return watcher.wait(clock, deadlineAfter(clock.nowNs(), int64_t{milliseconds} * 1000));
}

class ModuleCases : public testing::TestWithParam<sim::ModulePlace>
{
};

std::string placeName(const testing::TestParamInfo<sim::ModulePlace>& info)
{
    constexpr const char* kNames[] = {"Loaded", "SystemFolder", "SearchPath"};
    return kNames[int(info.param)];
}

// Whether already loaded, in the system folder or on the search path, the module is found.
TEST_P(ModuleCases, ArrivalsAndRemovalsWakeAWaiterAtOnceAndNothingElseDoes)
{
    runInFreshProcess([place = GetParam()] {
        installConfigManager(place);
        UsbLogLevelScope level(2);
        ManualClock polls;
        UsbArrivalWatcher watcher(polls, kTick); // ticks, and none of them may count
        const CapturedStreams started = captureStreams([&] { EXPECT_TRUE(watcher.start()); });
        EXPECT_EQ(started.out, "[usb] debug: watching USB device interface arrivals\n");

        const std::vector<CM_NOTIFY_FILTER> filters = sim::deviceNotificationFilters();
        ASSERT_EQ(filters.size(), 1u);
        EXPECT_EQ(filters[0].cbSize, 416u);
        EXPECT_EQ(filters[0].Flags, 0u);
        EXPECT_EQ(filters[0].FilterType, CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE);
        EXPECT_EQ(std::memcmp(&filters[0].u.DeviceInterface.ClassGuid,
                              &GUID_DEVINTERFACE_USB_DEVICE, sizeof(GUID)),
                  0);

        for (const CM_NOTIFY_ACTION action :
             {CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL, CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL}) {
            SCOPED_TRACE(int(action));
            std::future<bool> waiting =
                std::async(std::launch::async, [&] { return waitOn(watcher, 60'000); });
            // Fired while the waiter sleeps or before it starts: either way it is seen.
            sim::fireDeviceNotification(action);
            ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
            EXPECT_TRUE(waiting.get());
        }
        sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEQUERYREMOVE);
        sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEINSTANCESTARTED);
        for (int tick = 0; tick < 3; ++tick)
            passTick(polls);
        EXPECT_FALSE(waitOn(watcher, 100));

        watcher.stop();
        EXPECT_TRUE(sim::deviceNotificationFilters().empty());
    });
}

INSTANTIATE_TEST_SUITE_P(UsbArrivalWatcherTest, ModuleCases,
                         testing::Values(sim::ModulePlace::Loaded, sim::ModulePlace::SystemFolder,
                                         sim::ModulePlace::SearchPath),
                         placeName);

struct FallbackCase
{
    const char* name;
    bool withConfigManager; // the module is there, but it refuses the registration
    const char* reason;
};

class FallbackCases : public testing::TestWithParam<FallbackCase>
{
};

// Without notifications the poller's tick is what wakes the host.
TEST_P(FallbackCases, SaysWhyAndPolls)
{
    runInFreshProcess([c = GetParam()] {
        if (c.withConfigManager) {
            installConfigManager(sim::ModulePlace::SystemFolder);
            sim::failEvery("CM_Register_Notification", CR_FAILURE);
        }
        UsbLogLevelScope level(2);
        ManualClock polls;
        UsbArrivalWatcher watcher(polls, kTick);
        const CapturedStreams started = captureStreams([&] { EXPECT_TRUE(watcher.start()); });
        EXPECT_EQ(started.out, std::string("[usb] debug: ") + c.reason
                                   + "\n[usb] warning: no USB device notifications on this "
                                     "system; falling back to polling\n");
        EXPECT_TRUE(sim::deviceNotificationFilters().empty());
        // Each period of the poll clock, and nothing before its end, wakes a waiter.
        for (int tick = 0; tick < 3; ++tick) {
            std::future<bool> waiting =
                std::async(std::launch::async, [&] { return waitOn(watcher, 60'000); });
            ASSERT_TRUE(polls.awaitWaitOf(kTick));
            polls.advance(kTick - 1ms);
            ASSERT_TRUE(polls.awaitWaitOf(1ms));
            EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
            polls.advance(1ms);
            ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
            EXPECT_TRUE(waiting.get());
        }
    });
}

INSTANTIATE_TEST_SUITE_P(
    UsbArrivalWatcherTest, FallbackCases,
    testing::Values(
        FallbackCase{"NoFunction", false, "this Windows has no CM_Register_Notification"},
        FallbackCase{"Refused", true, "CM_Register_Notification failed: 19"}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

TEST(UsbArrivalWatcherTest, StartTwiceRegistersOnceAndRunsOnePoller)
{
    runInFreshProcess([] {
        installConfigManager(sim::ModulePlace::SystemFolder);
        const int before = threadCount();
        UsbArrivalWatcher watcher(Clock::steady(), kNever);
        EXPECT_TRUE(watcher.start());
        EXPECT_TRUE(watcher.start());
        EXPECT_EQ(sim::deviceNotificationFilters().size(), 1u);
        EXPECT_TRUE(waitUntil([&] { return threadCount() == before + 1; }));
        watcher.stop();
        EXPECT_TRUE(threadsReturnTo(before));

        // Started again, it registers anew.
        EXPECT_TRUE(watcher.start());
        EXPECT_EQ(sim::deviceNotificationFilters().size(), 1u);
    });
}

TEST(UsbArrivalWatcherTest, WithoutTheUnregisterFunctionStopDropsTheHandle)
{
    runInFreshProcess([] {
        sim::setModule(u"cfgmgr32.dll", sim::ModulePlace::Loaded, {"CM_Register_Notification"});
        UsbArrivalWatcher watcher(Clock::steady(), kNever);
        watcher.start();
        watcher.stop();
        EXPECT_EQ(sim::deviceNotificationFilters().size(), 1u);
    });
}

// The counter semantics do not depend on where wakes come from.
TEST(UsbArrivalWatcherTest, EveryWakeIsSeenOnceAndNoneIsLost)
{
    UsbArrivalWatcher watcher(Clock::steady(), kNever);
    EXPECT_FALSE(waitOn(watcher, 5000)); // not running: at once
    watcher.start();

    // Two wakes while nobody waits: the next wait sees them at once, the one after waits its
    // whole time.
    watcher.wake();
    watcher.wake();
    EXPECT_LT(timed([&] { EXPECT_TRUE(waitOn(watcher, 5000)); }), 2s);
    ManualClock clock;
    std::future<bool> waiting =
        std::async(std::launch::async, [&] { return waitOn(watcher, 150, clock); });
    EXPECT_TRUE(clock.awaitWaitOf(150ms));
    clock.advance(149ms);
    EXPECT_TRUE(clock.settle());
    EXPECT_EQ(waiting.wait_for(0s), std::future_status::timeout);
    clock.advance(1ms);
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());

    // A wake from another thread ends a pending wait at once.
    waiting = std::async(std::launch::async, [&] { return waitOn(watcher, 60'000); });
    std::thread([&] { watcher.wake(); }).join();
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiting.get());

    // Stopping ends a pending wait, with false; later waits return at once.
    waiting = std::async(std::launch::async, [&] { return waitOn(watcher, 60'000); });
    EXPECT_LT(timed([&] { watcher.stop(); }), 2s); // the poller's hour-long period cut short
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_FALSE(waiting.get());
    EXPECT_LT(timed([&] { EXPECT_FALSE(waitOn(watcher, 60'000)); }), 2s);

    // A wake while it is stopped is seen once it runs again.
    watcher.wake();
    watcher.start();
    EXPECT_TRUE(waitOn(watcher, 5000));
}

} // namespace
} // namespace Vonari
