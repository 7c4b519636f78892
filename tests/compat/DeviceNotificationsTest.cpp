/*
 * Registers device-interface callbacks with CM_Register_Notification and checks what the simulated
 * configuration manager does with them. A registration carries the filter from usbFilter and the
 * callback record; firing an action through sim leads to record, which appends to the shared calls
 * list under callsLock. The tests read that list under the same lock, and TearDown removes
 * registrations, modules and recorded calls before the next test.
 */
#include <cfgmgr32.h>
#include <libloaderapi.h>
#include <sim/DeviceNotifications.h>
#include <sim/Machine.h>
#include <sim/Modules.h>
#include <usbiodef.h>
#include <winerror.h>

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace Vonari {
namespace {

// One callback as it arrived. The event data is held by value, so it stays readable after the
// callback has returned, and the thread id tells who ran it.
struct Call
{
    HCMNOTIFICATION handle;
    PVOID context;
    CM_NOTIFY_ACTION action;
    CM_NOTIFY_EVENT_DATA data;
    DWORD size;
    std::thread::id thread;
};

// Guards calls, which record fills from a thread other than the one that reads it.
std::mutex callsLock;
std::vector<Call> calls;

DWORD CALLBACK record(HCMNOTIFICATION handle, PVOID context, CM_NOTIFY_ACTION action,
                      PCM_NOTIFY_EVENT_DATA data, DWORD size)
{
    std::lock_guard lock(callsLock);
    calls.push_back({handle, context, action, *data, size, std::this_thread::get_id()});
    return ERROR_SUCCESS;
}

CM_NOTIFY_FILTER usbFilter()
{
    CM_NOTIFY_FILTER filter{};
    filter.cbSize = sizeof filter;
    filter.FilterType = CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE;
    filter.u.DeviceInterface.ClassGuid = GUID_DEVINTERFACE_USB_DEVICE;
    return filter;
}

class DeviceNotifications : public testing::Test
{
protected:
    void TearDown() override
    {
        // Both resets run before callsLock is taken, so this thread does not block a record that
        // needs the lock meanwhile.
        sim::resetDeviceNotifications();
        sim::resetModules();
        std::lock_guard lock(callsLock);
        calls.clear();
    }
};

TEST_F(DeviceNotifications, FoundOnlyOnceATestPutsTheModuleThere)
{
    EXPECT_EQ(LoadLibraryW(u"cfgmgr32.dll"), nullptr);
    // Set as CfgMgr32.dll but loaded below in lower case, so the module lookup has to ignore case.
    sim::setModule(u"CfgMgr32.dll", sim::ModulePlace::SystemFolder,
                   {"CM_Register_Notification", "CM_Unregister_Notification"});
    const HMODULE module = LoadLibraryExW(u"cfgmgr32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(reinterpret_cast<void (*)()>(GetProcAddress(module, "CM_Register_Notification")),
              reinterpret_cast<void (*)()>(&CM_Register_Notification));
    EXPECT_NE(GetProcAddress(module, "CM_Unregister_Notification"), nullptr);
}

TEST_F(DeviceNotifications, MalformedRequestsAndRefusalsRegisterNothing)
{
    struct Case
    {
        const char* name;
        void (*spoil)(CM_NOTIFY_FILTER&);
        bool withCallback;
        CONFIGRET result;
    };
    // Each case spoils one thing in an otherwise good request. The structure takes 416 bytes, 16
    // of header and 400 for a 200-character device id, so 415 is one short.
    const Case cases[] = {
        {"short filter", [](CM_NOTIFY_FILTER& f) { f.cbSize = 415; }, true, CR_INVALID_DATA},
        {"unknown type", [](CM_NOTIFY_FILTER& f) { f.FilterType = CM_NOTIFY_FILTER_TYPE_MAX; },
         true, CR_INVALID_DATA},
        {"unknown flag", [](CM_NOTIFY_FILTER& f) { f.Flags = 4; }, true, CR_INVALID_FLAG},
        {"no callback", [](CM_NOTIFY_FILTER&) {}, false, CR_INVALID_POINTER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CM_NOTIFY_FILTER filter = usbFilter();
        c.spoil(filter);
        HCMNOTIFICATION handle = nullptr;
        EXPECT_EQ(CM_Register_Notification(&filter, nullptr, c.withCallback ? &record : nullptr,
                                           &handle),
                  c.result);
    }
    // The request below is well formed, so its refusal comes from the injected failure; the empty
    // filter list then covers all five attempts.
    sim::failEvery("CM_Register_Notification", CR_ACCESS_DENIED);
    CM_NOTIFY_FILTER filter = usbFilter();
    HCMNOTIFICATION handle = nullptr;
    EXPECT_EQ(CM_Register_Notification(&filter, nullptr, &record, &handle), CR_ACCESS_DENIED);
    EXPECT_TRUE(sim::deviceNotificationFilters().empty());
}

TEST_F(DeviceNotifications, FiredActionsReachTheCallbackOnAnotherThreadUntilUnregistered)
{
    CM_NOTIFY_FILTER filter = usbFilter();
    HCMNOTIFICATION handle = nullptr;
    int context = 0;
    ASSERT_EQ(CM_Register_Notification(&filter, &context, &record, &handle), CR_SUCCESS);
    ASSERT_EQ(sim::deviceNotificationFilters().size(), 1u);

    // The list is read next without a wait, so the test counts on the callback being done when
    // this returns.
    sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
    {
        std::lock_guard lock(callsLock);
        ASSERT_EQ(calls.size(), 1u);
        const Call& call = calls[0];
        EXPECT_EQ(call.handle, handle);
        EXPECT_EQ(call.context, &context);
        EXPECT_EQ(call.action, CM_NOTIFY_ACTION_DEVICEINTERFACEREMOVAL);
        EXPECT_EQ(call.size, sizeof(CM_NOTIFY_EVENT_DATA));
        EXPECT_EQ(call.data.FilterType, CM_NOTIFY_FILTER_TYPE_DEVICEINTERFACE);
        EXPECT_EQ(std::memcmp(&call.data.u.DeviceInterface.ClassGuid,
                              &GUID_DEVINTERFACE_USB_DEVICE, sizeof(GUID)),
                  0);
        EXPECT_NE(call.thread, std::this_thread::get_id());
    }

    EXPECT_EQ(CM_Unregister_Notification(handle), CR_SUCCESS);
    // The first call used the handle up, so a repeat gets an error.
    EXPECT_EQ(CM_Unregister_Notification(handle), CR_INVALID_POINTER);
    sim::fireDeviceNotification(CM_NOTIFY_ACTION_DEVICEINTERFACEARRIVAL);
    std::lock_guard lock(callsLock);
    // Still the removal alone: the arrival fired after unregistering added nothing.
    EXPECT_EQ(calls.size(), 1u);
}

} // namespace
} // namespace Vonari
