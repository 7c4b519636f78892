#pragma once

#include "support/ConfigManager.h"
#include "support/ManualClock.h"
#include "support/Occurrences.h"
#include "support/fakeusb/FakeUsbBus.h"
#include "usb/UsbAoaHost.h"
#include "usb/UsbArrivalWatcher.h"
#include "usb/UsbLog.h"
#include "usb/UsbLogCapture.h"
#include "usb/UsbStatus.h"

#include <cfgmgr32.h>
#include <sim/DeviceNotifications.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Vonari {

// What the host told its owner, on whichever thread it told it.
class HostEvents
{
public:
    void reportStatus(const UsbStatus& status)
    {
        std::lock_guard lock(mutex_);
        statuses_.push_back(status);
        changed_.notify_all();
    }
    void reportPipe(std::shared_ptr<UsbAoaPipe> pipe)
    {
        std::lock_guard lock(mutex_);
        pipes_.push_back(std::move(pipe));
        changed_.notify_all();
    }
    void reportPipeLost()
    {
        std::lock_guard lock(mutex_);
        ++lost_;
        changed_.notify_all();
    }

    bool waitPipes(size_t count)
    {
        return waitFor([&] { return pipes_.size() >= count; });
    }
    bool waitLost(int count)
    {
        return waitFor([&] { return lost_ >= count; });
    }

    std::vector<UsbStatus> statuses() const
    {
        std::lock_guard lock(mutex_);
        return statuses_;
    }
    // The states published, in order.
    std::vector<int> states() const
    {
        std::vector<int> states;
        for (const UsbStatus& status : statuses())
            states.push_back(status.state);
        return states;
    }
    // The faults published, with their details.
    std::vector<std::pair<int, std::string>> faults() const
    {
        std::vector<std::pair<int, std::string>> faults;
        for (const UsbStatus& status : statuses()) {
            if (status.state == UsbStatus::Faulted)
                faults.emplace_back(status.fault, status.detail);
        }
        return faults;
    }
    size_t pipeCount() const
    {
        std::lock_guard lock(mutex_);
        return pipes_.size();
    }
    std::shared_ptr<UsbAoaPipe> pipe(size_t index) const
    {
        std::lock_guard lock(mutex_);
        return pipes_.at(index);
    }
    int lostCount() const
    {
        std::lock_guard lock(mutex_);
        return lost_;
    }

private:
    template <typename Condition>
    bool waitFor(Condition condition)
    {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(5), condition);
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<UsbStatus> statuses_;
    std::vector<std::shared_ptr<UsbAoaPipe>> pipes_;
    int lost_ = 0;
};

// The diagnosis of a refused open or claim on a machine whose device tree is empty.
inline const std::string kNoDeviceNode = "Windows has no device node for this interface";

// A tablet at the default port already switched, as after a host that went away mid-session.
inline FakeTabletSetup accessoryTablet()
{
    return {.inAccessoryMode = true};
}

// An accessory host on the fake bus and a clock of the test's, its handlers reporting to
// `events`. The system's device notifications are there, so the host wakes when the test
// says a device came or went and at no other time.
class AccessoryHostTest : public testing::Test
{
protected:
    AccessoryHostTest()
    {
        installConfigManager();
        // The keyed lines as a fresh process has them, whatever tests ran before.
        usbLogForget("enumerate");
        usbLogForget("open:1-4");
        for (int fault = UsbStatus::NoFault; fault <= UsbStatus::TransferError; ++fault)
            usbLogForget(std::string("fault:") + usbFaultWord(fault));
        host.setOnPipe([this](std::shared_ptr<UsbAoaPipe> pipe) { events.reportPipe(std::move(pipe)); });
        host.setOnPipeLost([this] { events.reportPipeLost(); });
        host.setOnStatus([this](const UsbStatus& status) { events.reportStatus(status); });
    }

    // Started, with its first step done.
    void startHost()
    {
        ASSERT_TRUE(host.start());
        ASSERT_TRUE(clock.settle());
    }

    // Moves the host's time on and waits until it has done what was due.
    void advance(std::chrono::milliseconds duration)
    {
        clock.advance(duration);
        ASSERT_TRUE(clock.settle());
    }

    // A device came or went, as the system tells the host; returns once the host has looked.
    void notify(CM_NOTIFY_ACTION action)
    {
        sim::fireDeviceNotification(action);
        ASSERT_TRUE(clock.settle());
    }

    // A tablet that took the switch never comes back. Called a prompt into the wait: nothing
    // is wrong until its end, where the host warns once and gives up with the switch refused.
    void expectSwitchRefusedAtReenumerationDeadline()
    {
        const CapturedStreams streams = captureStreams([&] {
            advance(UsbAoaHost::kReenumerationWait - 2 * UsbAoaHost::kPromptDelay);
            EXPECT_TRUE(events.faults().empty());
            advance(UsbAoaHost::kPromptDelay);
        });
        EXPECT_EQ(streams.out, "[usb] warning: device at 1-4 did not return in accessory mode\n"
                               "[usb] " + usbFaultMessage(UsbStatus::SwitchRefused)
                                   + " (no accessory device appeared)\n");
        EXPECT_EQ(events.faults(),
                  (std::vector<std::pair<int, std::string>>{
                      {UsbStatus::SwitchRefused, "no accessory device appeared"}}));
    }

    FakeUsbBus bus;
    ManualClock clock;
    // The arrival poller's, apart, so that the host's worker is the one waiter settle waits for.
    ManualClock pollClock;
    HostEvents events;
    UsbAoaHost host{clock, pollClock};
};

} // namespace Vonari
