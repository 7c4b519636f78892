#pragma once

#include "base/Clock.h"
#include "base/Mutex.h"
#include "base/ThreadAnnotations.h"
#include "usb/UsbAoaPipe.h"
#include "usb/UsbArrivalWatcher.h"
#include "usb/UsbContext.h"
#include "usb/UsbStatus.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Vonari {

struct AccessoryCandidate;
class UsbDeviceList;

// Finds the tablet on the bus, switches it into accessory mode when it is still in its normal
// mode, opens its accessory interface once it is back and hands the pipe on, unstarted, to its
// owner (the USB listener or the bench), which starts it. All of it happens in steps on one
// worker thread that sleeps on the arrival watcher in between; progress and faults go out as a
// UsbStatus.
//
// Threads: start, stop and status on the owner's thread; requestRelease from any. The three
// handlers run on the worker thread (onStatus also on the owner's, from start and stop) and
// must not block.
class UsbAoaHost
{
public:
    // Pauses between steps: while idle, with a pipe open, after a failed listing or an open.
    static constexpr std::chrono::milliseconds kIdleDelay{2000};
    // While a switched device re-enumerates, an open settles, after a switch or a rebuild.
    static constexpr std::chrono::milliseconds kPromptDelay{100};
    // After an open that ended in a fault, and after a switch whose device never came back.
    static constexpr std::chrono::milliseconds kFaultDelay{3000};
    // How long a switched device has to come back in accessory mode at its port.
    static constexpr std::chrono::milliseconds kReenumerationWait{6000};
    // How long refused opens and claims at one port count as the device still settling.
    static constexpr std::chrono::milliseconds kSettleWindow{2500};
    // Accessory opens in a row that end in a fault before libusb is rebuilt, once per good open.
    static constexpr int kOpenFaultsBeforeRebuild = 10;

    // The steps and pauses run on clock; the arrival watcher's poller, standing in for the
    // system's notifications, on pollClock.
    UsbAoaHost(Clock& clock, Clock& pollClock);
    // As stop.
    ~UsbAoaHost();

    UsbAoaHost(const UsbAoaHost&) = delete;
    UsbAoaHost& operator=(const UsbAoaHost&) = delete;

    // Set before start; each may stay empty. A new pipe comes unstarted, on the worker thread.
    void setOnPipe(std::function<void(std::shared_ptr<UsbAoaPipe>)> handler);
    // The pipe handed on last has been stopped and dropped.
    void setOnPipeLost(std::function<void()> handler);
    void setOnStatus(std::function<void(const UsbStatus&)> handler);

    // True at once while running; false when libusb cannot start (fault libusb-init).
    bool start();
    // Ends the worker's sleep, joins it, stops the pipe and then libusb; state disabled.
    void stop();
    bool isRunning() const { return running_.load(); }

    // The pipe closed or could not be used: the next step stops and drops it and looks again.
    void requestRelease();

    UsbStatus status() const;

private:
    enum class OpenResult { Opened, Settling, Fault };

    void run();
    std::chrono::milliseconds step();
    // Sleeps for the delay on the clock; true when the watcher woke the worker first.
    bool pause(std::chrono::milliseconds delay);

    // Stops and drops the pipe, forgets a pending switch, searches again and tells the owner.
    void dropPipe();
    bool accessoryStillPresent();
    // Ends the refusal of every port at which the listing shows no device.
    void forgetVacantRefusals(const UsbDeviceList& list);
    bool switchToAccessory(const AccessoryCandidate& candidate);
    OpenResult openAccessory(const AccessoryCandidate& candidate);
    bool settleExpired(const std::string& portPath);
    void recycleBackend();

    void setState(UsbStatus::State state);
    void setFault(UsbStatus::Fault fault, const std::string& detail);
    void publish();

    Clock& clock_;
    UsbContext context_;
    UsbArrivalWatcher watcher_;
    std::thread worker_;
    std::atomic<bool> running_{false};
    std::atomic<bool> releaseRequested_{false};

    std::function<void(std::shared_ptr<UsbAoaPipe>)> onPipe_;
    std::function<void()> onPipeLost_;
    std::function<void(const UsbStatus&)> onStatus_;

    mutable Mutex statusMutex_;
    UsbStatus status_ GUARDED_BY(statusMutex_);

    // The worker's own, and stop's once the worker has ended.
    std::shared_ptr<UsbAoaPipe> pipe_;
    std::string reenumPort_; // empty while no switch is pending
    int64_t reenumDeadlineNs_ = 0;
    std::vector<std::string> refusedPorts_;
    std::string settlePort_;
    int64_t settleDeadlineNs_ = 0;
    int openFailures_ = 0;
    bool recycled_ = false;
    bool woke_ = false;
};

} // namespace Vonari
