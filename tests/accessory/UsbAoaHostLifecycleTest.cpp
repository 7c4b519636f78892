#include "AccessoryHostFixture.h"

#include "support/WaitUntil.h"

#include <gtest/gtest.h>
#include <libusb.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

namespace Vonari {
namespace {

using namespace std::chrono_literals;
using State = UsbStatus::State;

TEST_F(AccessoryHostTest, StartFailsWhenLibusbCannotStart)
{
    UsbLogLevelScope level(1);
    bus.refuseInit(LIBUSB_ERROR_NO_MEM);
    const CapturedStreams streams = captureStreams([&] { EXPECT_FALSE(host.start()); });
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(events.states(), (std::vector<int>{State::Starting, State::Faulted}));
    EXPECT_EQ(events.faults(), (std::vector<std::pair<int, std::string>>{
                                   {UsbStatus::LibusbInit, "libusb could not be initialised"}}));
    EXPECT_EQ(streams.out, "[usb] state: starting\n[usb] " + usbFaultMessage(UsbStatus::LibusbInit)
                               + " (libusb could not be initialised)\n");
    EXPECT_EQ(bus.liveContexts(), 0);
    // Nothing runs, so there is nothing to stop.
    host.stop();
    EXPECT_EQ(host.status().state, State::Faulted);
}

TEST_F(AccessoryHostTest, StartsOnceAndStopsOnce)
{
    startHost();
    EXPECT_TRUE(host.start());
    EXPECT_EQ(bus.initCalls(), 1);
    EXPECT_TRUE(host.isRunning());
    host.stop();
    host.stop();
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(events.states(),
              (std::vector<int>{State::Starting, State::Searching, State::Disabled}));
    EXPECT_EQ(bus.liveContexts(), 0);
}

// A bus that cannot be listed is said once, however long it lasts, and changes no state.
TEST_F(AccessoryHostTest, SaysOnceThatTheBusCannotBeListed)
{
    UsbLogLevelScope level(1);
    bus.plug(accessoryTablet());
    bus.refuseListing(LIBUSB_ERROR_IO);
    const CapturedStreams streams = captureStreams([&] {
        startHost();
        advance(UsbAoaHost::kIdleDelay);
    });
    EXPECT_EQ(occurrences(streams.out, "[usb] could not enumerate USB devices\n"), 1u);
    EXPECT_EQ(events.states(), (std::vector<int>{State::Starting}));
    bus.refuseListing(0);
    advance(UsbAoaHost::kIdleDelay);
    EXPECT_EQ(events.pipeCount(), 1u);
}

// The tablet, switched and opened, is unplugged while streaming; the owner learns it from the
// pipe and lets it go. Plugged in again, it is switched and opened again.
TEST_F(AccessoryHostTest, ReleasesAClosedPipeAndSwitchesTheTabletAgainWhenItComesBack)
{
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug();
    startHost();
    advance(UsbAoaHost::kPromptDelay);
    ASSERT_TRUE(events.waitPipes(1));
    const std::shared_ptr<UsbAoaPipe> pipe = events.pipe(0);
    // As the USB listener does when the cable's framing reports the pipe closed.
    pipe->setOnClosed([this] { host.requestRelease(); });
    ASSERT_TRUE(pipe->start());

    const CapturedStreams streams = captureStreams([&] {
        tablet.unplug();
        ASSERT_TRUE(events.waitLost(1));
        ASSERT_TRUE(clock.settle());
    });
    EXPECT_EQ(occurrences(streams.out, "[usb] releasing the pipe\n[usb] state: searching\n"), 1u);
    EXPECT_EQ(occurrences(streams.out, "left the bus"), 0u);
    EXPECT_FALSE(pipe->isOpen());
    EXPECT_EQ(bus.openHandles(), 0);

    tablet.plugIn();
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    EXPECT_EQ(tablet.startRequests(), 2);
    advance(UsbAoaHost::kPromptDelay);
    ASSERT_TRUE(events.waitPipes(2));
    EXPECT_EQ(host.status().state, State::Ready);
}

// The system's removal notice may come before the pipe has learnt that the tablet went: the
// host then sees for itself that the accessory has left and lets the pipe go.
TEST_F(AccessoryHostTest, ReleasesThePipeWhenTheAccessoryLeavesWhileThePipeLooksOpen)
{
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug(accessoryTablet());
    startHost();
    ASSERT_TRUE(events.waitPipes(1));
    const std::shared_ptr<UsbAoaPipe> pipe = events.pipe(0);
    // The event thread is held in the pipe's handler, so the pipe hears nothing of the unplug.
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    bool first = true;
    pipe->setOnReadable([&] {
        if (std::exchange(first, false))
            entered.set_value();
        released.wait_for(5s);
    });
    ASSERT_TRUE(pipe->start());
    const uint8_t byte[] = {7};
    tablet.sendToHost(byte);
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

    // A wake with the accessory still there changes nothing.
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    EXPECT_EQ(events.lostCount(), 0);
    EXPECT_TRUE(pipe->isOpen());

    const CapturedStreams streams = captureStreams([&] {
        tablet.unplug();
        sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
        // The host stops the pipe, whose stop waits for the event thread.
        EXPECT_TRUE(waitUntil([&] { return !pipe->isOpen(); }));
        release.set_value();
        ASSERT_TRUE(events.waitLost(1));
        ASSERT_TRUE(clock.settle());
    });
    EXPECT_EQ(occurrences(streams.out, "[usb] the accessory has left the bus; releasing the "
                                       "pipe\n[usb] state: searching\n"),
              1u);
    EXPECT_EQ(occurrences(streams.out, "[usb] releasing the pipe\n"), 0u);
    EXPECT_EQ(bus.openHandles(), 0);
    EXPECT_EQ(host.status().state, State::Searching);
}

// A tablet that took the switch but came back in its normal mode is not switched again while
// it stays at its port. Once a scan finds that port empty, a tablet plugged in there is new.
TEST_F(AccessoryHostTest, RefusesAPortUntilItsDeviceLeaves)
{
    UsbLogLevelScope level(1);
    FakeTablet& tablet = bus.plug({.returnsAtOnce = false});
    startHost();
    EXPECT_EQ(host.status().state, State::WaitingReenum);
    tablet.plugIn(); // back as it was: its app is missing
    advance(UsbAoaHost::kPromptDelay);
    EXPECT_EQ(tablet.startRequests(), 1);

    expectSwitchRefusedAtReenumerationDeadline();

    advance(UsbAoaHost::kFaultDelay);
    advance(UsbAoaHost::kIdleDelay);
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    EXPECT_EQ(tablet.startRequests(), 1);
    EXPECT_EQ(tablet.controlRequests().size(), 8u);
    EXPECT_EQ(host.status().state, State::Searching);

    tablet.unplug();
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
    tablet.plugIn();
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    EXPECT_EQ(tablet.startRequests(), 2);
    EXPECT_EQ(host.status().state, State::WaitingReenum);
}

// Another tablet opened in the meantime ends the refusals too.
TEST_F(AccessoryHostTest, ASuccessfulOpenEndsTheRefusals)
{
    FakeTablet& refused = bus.plug({.returnsAtOnce = false});
    startHost();
    refused.plugIn();
    advance(UsbAoaHost::kReenumerationWait);
    ASSERT_EQ(events.faults().size(), 1u);
    advance(UsbAoaHost::kFaultDelay);
    EXPECT_EQ(refused.startRequests(), 1);

    FakeTablet& accessory = bus.plug({.port = {1, {5}}, .inAccessoryMode = true});
    notify(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    ASSERT_EQ(events.pipeCount(), 1u);
    accessory.unplug();
    host.requestRelease();
    ASSERT_TRUE(events.waitLost(1));
    ASSERT_TRUE(clock.settle());
    EXPECT_EQ(refused.startRequests(), 2);
}

struct StopCase
{
    const char* name;
    FakeTabletSetup setup;
    bool present;       // a tablet is plugged in
    int openRefusal;    // 0: opens
    bool startPipe;     // the owner started the pipe it was given
    State state;        // where the host is when it is stopped
};

class StopCases : public AccessoryHostTest, public testing::WithParamInterface<StopCase>
{
};

// Whatever the host is waiting for, stop ends its wait at once, without the time moving, and
// leaves nothing of libusb behind.
TEST_P(StopCases, StopJoinsPromptlyAndFreesEverything)
{
    const StopCase& c = GetParam();
    FakeTablet* tablet = c.present ? &bus.plug(c.setup) : nullptr;
    if (c.openRefusal != 0)
        tablet->refuseOpens(c.openRefusal);
    startHost();
    ASSERT_EQ(host.status().state, c.state);
    std::shared_ptr<UsbAoaPipe> pipe;
    if (c.startPipe) {
        ASSERT_TRUE(events.waitPipes(1));
        pipe = events.pipe(0);
        ASSERT_TRUE(pipe->start());
    }

    std::future<void> stopped = std::async(std::launch::async, [&] { host.stop(); });
    ASSERT_EQ(stopped.wait_for(2s), std::future_status::ready);
    EXPECT_FALSE(host.isRunning());
    EXPECT_EQ(host.status().state, State::Disabled);
    EXPECT_EQ(events.states().back(), State::Disabled);
    EXPECT_EQ(bus.liveContexts(), 0);
    EXPECT_EQ(bus.openHandles(), 0);
    if (pipe) {
        EXPECT_FALSE(pipe->isOpen());
    }
}

INSTANTIATE_TEST_SUITE_P(
    UsbAoaHostTest, StopCases,
    testing::Values(
        StopCase{"Searching", {}, false, 0, false, State::Searching},
        StopCase{"WaitingForTheSwitchedTablet", {.returnsAtOnce = false}, true, 0, false,
                 State::WaitingReenum},
        StopCase{"Settling", accessoryTablet(), true, LIBUSB_ERROR_ACCESS, false, State::Opening},
        StopCase{"AfterAFault", {.inAccessoryMode = true, .accessoryInterface = false}, true, 0,
                 false, State::Faulted},
        StopCase{"PipeHandedOn", accessoryTablet(), true, 0, false, State::Ready},
        StopCase{"PipeRunning", accessoryTablet(), true, 0, true, State::Ready}),
    [](const testing::TestParamInfo<StopCase>& info) { return std::string(info.param.name); });

// On the real clock the first step comes at once and stop cuts the 3-second pause short.
TEST_F(AccessoryHostTest, StopCutsARealPauseShort)
{
    bus.plug({.inAccessoryMode = true, .accessoryInterface = false});
    HostEvents steadyEvents;
    UsbAoaHost steadyHost{Clock::steady(), Clock::steady()};
    steadyHost.setOnStatus([&](const UsbStatus& status) { steadyEvents.reportStatus(status); });
    ASSERT_TRUE(steadyHost.start());
    ASSERT_TRUE(waitUntil([&] { return !steadyEvents.faults().empty(); }, 2000));
    std::future<void> stopped = std::async(std::launch::async, [&] { steadyHost.stop(); });
    EXPECT_EQ(stopped.wait_for(1s), std::future_status::ready);
    EXPECT_EQ(steadyEvents.faults().size(), 1u);
}

} // namespace
} // namespace Vonari
