#include "usb/UsbArrivalWatcher.h"

#include "base/Clock.h"
#include "base/MutexLock.h"
#include "base/SystemModule.h"
#include "base/WideString.h"
#include "usb/UsbLog.h"

#include <windows.h>

#include <cfgmgr32.h>
#include <initguid.h> // so that usbiodef.h defines its interface classes instead of declaring them
#include <usbiodef.h>
#include <winerror.h>

#include <string>

namespace Vonari {

namespace {

// Declared here rather than taken from <cfgmgr32.h>, which declares them only for Windows 8 on.
using RegisterNotification = CONFIGRET(WINAPI*)(PCM_NOTIFY_FILTER, PVOID, PCM_NOTIFY_CALLBACK,
                                                PHCMNOTIFICATION);
using UnregisterNotification = CONFIGRET(WINAPI*)(HCMNOTIFICATION);

// A function of the configuration manager, null on a Windows without it.
template <typename Function>
Function configManagerFunction(const char* name)
{
    return moduleFunction<Function>(systemModule(W("cfgmgr32.dll")), name);
}

// On a thread of the system's. Any USB device that comes or goes wakes the host, which finds
// out by scanning whether it was the tablet.
DWORD CALLBACK onNotification(HCMNOTIFICATION, PVOID context, CM_NOTIFY_ACTION action,
                              PCM_NOTIFY_EVENT_DATA, DWORD)
{
    if (action == CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL
        || action == CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL)
        static_cast<UsbArrivalWatcher*>(context)->wake();
    return ERROR_SUCCESS;
}

} // namespace

UsbArrivalWatcher::UsbArrivalWatcher(Clock& pollClock, std::chrono::milliseconds pollPeriod)
    : pollClock_(pollClock), pollPeriod_(pollPeriod)
{
}

UsbArrivalWatcher::~UsbArrivalWatcher()
{
    stop();
}

bool UsbArrivalWatcher::start()
{
    if (running_.exchange(true))
        return true;
    registered_.store(registerNotification());
    if (!registered_.load())
        usbLogWarning("no USB device notifications on this system; falling back to polling");
    poller_ = std::thread([this] { pollLoop(); });
    return true;
}

void UsbArrivalWatcher::stop()
{
    if (!running_.exchange(false))
        return;
    if (notification_ != nullptr) {
        // Looked up once for the whole process; without it the handle is simply dropped.
        static const auto unregisterNotification =
            configManagerFunction<UnregisterNotification>("CM_Unregister_Notification");
        if (unregisterNotification != nullptr)
            unregisterNotification(notification_);
        notification_ = nullptr;
    }
    registered_.store(false);
    {
        // A waiter between its test of running_ and its sleep would miss a bare notify.
        MutexLock lock(mutex_);
    }
    cond_.notify_all();
    poller_.join();
}

void UsbArrivalWatcher::wake()
{
    wakeCounter_.fetch_add(1);
    {
        // As in stop: the counter moves outside the lock, so pass through it before notifying.
        MutexLock lock(mutex_);
    }
    cond_.notify_all();
}

bool UsbArrivalWatcher::wait(Clock& clock, int64_t deadlineNs)
{
    MutexLock lock(mutex_);
    clock.waitUntil(lock, cond_, deadlineNs, [&] {
        mutex_.assertHeld();
        return !running_.load() || wakeCounter_.load() != seenCounter_;
    });
    const uint64_t counter = wakeCounter_.load();
    const bool moved = counter != seenCounter_;
    seenCounter_ = counter;
    return moved && running_.load();
}

bool UsbArrivalWatcher::registerNotification()
{
    // Looked up once for the whole process.
    static const auto registerFunction =
        configManagerFunction<RegisterNotification>("CM_Register_Notification");
    if (registerFunction == nullptr) {
        usbLogDebug("this Windows has no CM_Register_Notification");
        return false;
    }
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.Flags = 0;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = GUID_DEVINTERFACE_USB_DEVICE;
    HCMNOTIFICATION handle = nullptr;
    const CONFIGRET result = registerFunction(&filter, this, &onNotification, &handle);
    if (result != CR_SUCCESS) {
        usbLogDebug("CM_Register_Notification failed: " + std::to_string(result));
        return false;
    }
    notification_ = handle;
    usbLogDebug("watching USB device interface arrivals");
    return true;
}

void UsbArrivalWatcher::pollLoop()
{
    while (running_.load()) {
        const int64_t deadline = deadlineIn(pollClock_, pollPeriod_);
        {
            MutexLock lock(mutex_);
            // Wakes and notifications for waiters are slept through; only stop ends the period.
            if (pollClock_.waitUntil(lock, cond_, deadline, [&] { return !running_.load(); }))
                break;
        }
        // Without the system's notifications the tick stands in for them and counts as a wake,
        // so the host rescans the bus (and sees an open accessory leave) every period; with
        // them it changes nothing for a waiter.
        if (!registered_.load())
            wake();
    }
}

} // namespace Vonari
