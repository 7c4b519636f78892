// The configuration manager's device notifications: registrations kept in a table whose
// callbacks the tests fire.

#include "Exports.h"
#include "Failures.h"

#include <cfgmgr32.h>
#include <sim/DeviceNotifications.h>
#include <winerror.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// Keeps the notification registrations of one process in a mutex-guarded table and lets tests
// deliver events to them. A registration's address is the handle callers get, so registering
// stores a copy of the filter with its callback and context, and unregistering finds the entry by
// that address. Firing walks the same table on a thread of its own, with the mutex held until the
// last callback returns. A callback must therefore not register or unregister.
struct HCMNOTIFICATION__
{
    CM_NOTIFY_FILTER filter;
    PVOID context;
    PCM_NOTIFY_CALLBACK callback;
};

namespace {

struct Notifications
{
    // Held while callbacks run, so that unregistering waits for them as on Windows.
    std::mutex mutex;
    // Held by pointer, so a registration's address, which is its handle, stays the same when the
    // vector grows.
    std::vector<std::unique_ptr<HCMNOTIFICATION__>> registrations;
};

Notifications& notifications()
{
    static Notifications table;
    return table;
}

// Missing by default: the machine is a Windows without device notifications until a test says
// otherwise, so that code which falls back without them is tested as it runs on older systems.
const compat::ModuleExports cfgmgr32(
    u"cfgmgr32.dll", std::nullopt,
    {
        {"CM_Register_Notification", compat::exported(&CM_Register_Notification)},
        {"CM_Unregister_Notification", compat::exported(&CM_Unregister_Notification)},
    });

} // namespace

CONFIGRET WINAPI CM_Register_Notification(PCM_NOTIFY_FILTER pFilter, PVOID pContext,
                                          PCM_NOTIFY_CALLBACK pCallback,
                                          PHCMNOTIFICATION pNotifyContext)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Register_Notification"))
        return CONFIGRET(*error);
    if (pFilter == nullptr || pCallback == nullptr || pNotifyContext == nullptr)
        return CR_INVALID_POINTER;
    if (pFilter->cbSize != sizeof(CM_NOTIFY_FILTER)
        || pFilter->FilterType >= CM_NOTIFY_FILTER_TYPE_MAX)
        return CR_INVALID_DATA;
    // Clears the two known flags and refuses whatever bits are left.
    if ((pFilter->Flags & ~DWORD(CM_NOTIFY_FILTER_FLAG_ALL_INTERFACE_CLASSES
                                 | CM_NOTIFY_FILTER_FLAG_ALL_DEVICE_INSTANCES))
        != 0)
        return CR_INVALID_FLAG;
    Notifications& table = notifications();
    // The handle is written to the caller under the lock that firing needs, so no callback can run
    // before its owner has the handle.
    std::lock_guard lock(table.mutex);
    *pNotifyContext = table.registrations
                          .emplace_back(std::make_unique<HCMNOTIFICATION__>(
                              HCMNOTIFICATION__{*pFilter, pContext, pCallback}))
                          .get();
    return CR_SUCCESS;
}

CONFIGRET WINAPI CM_Unregister_Notification(HCMNOTIFICATION NotifyContext)
{
    if (const std::optional<DWORD> error = compat::injectedFailure("CM_Unregister_Notification"))
        return CONFIGRET(*error);
    Notifications& table = notifications();
    std::lock_guard lock(table.mutex);
    // The handle is only compared, not dereferenced, until it is found in the table; a stale or
    // null one gives CR_INVALID_POINTER.
    const auto found = std::ranges::find_if(table.registrations, [&](const auto& registration) {
        return registration.get() == NotifyContext;
    });
    if (found == table.registrations.end())
        return CR_INVALID_POINTER;
    table.registrations.erase(found);
    return CR_SUCCESS;
}

namespace sim {

// Returns copies in order of registration, which stay valid after the table changes.
std::vector<CM_NOTIFY_FILTER> deviceNotificationFilters()
{
    Notifications& table = notifications();
    std::lock_guard lock(table.mutex);
    std::vector<CM_NOTIFY_FILTER> filters;
    for (const auto& registration : table.registrations)
        filters.push_back(registration->filter);
    return filters;
}

// Returns only when every callback has run. The caller must not hold a lock that a callback takes,
// since join would then wait forever.
void fireDeviceNotification(CM_NOTIFY_ACTION action)
{
    std::thread system([action] {
        Notifications& table = notifications();
        std::lock_guard lock(table.mutex);
        // Each registration gets the action whatever its filter asks for; a test picks an action
        // that suits them.
        for (const auto& registration : table.registrations) {
            CM_NOTIFY_EVENT_DATA data{};
            data.FilterType = registration->filter.FilterType;
            data.u.DeviceInterface.ClassGuid = registration->filter.u.DeviceInterface.ClassGuid;
            registration->callback(registration.get(), registration->context, action, &data,
                                   sizeof data);
        }
    });
    system.join();
}

// Frees all registrations, so handles given out earlier are no longer valid.
void resetDeviceNotifications()
{
    Notifications& table = notifications();
    std::lock_guard lock(table.mutex);
    table.registrations.clear();
}

} // namespace sim
