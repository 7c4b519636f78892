#pragma once

// The configuration manager's device notifications. The stand-in's CM_Register_Notification
// and CM_Unregister_Notification are reached the way programs reach them, through
// GetProcAddress on cfgmgr32.dll, and that module is not in the table until a test puts it
// there: sim::setModule(u"cfgmgr32.dll", place, {"CM_Register_Notification",
// "CM_Unregister_Notification"}) stands for a Windows that has them, which a lookup without
// it does not find. A refused registration, which registers nothing, is one armed with
// sim::failNext or sim::failEvery, the CONFIGRET as the error.

#include <cfgmgr32.h>

#include <vector>

namespace sim {

// The filters of the registrations in force, oldest first.
std::vector<CM_NOTIFY_FILTER> deviceNotificationFilters();

// Calls every registration's callback with the action and the event data of its filter (the
// interface class, no symbolic link), on a thread of its own as the system does, and returns
// once they have all returned.
void fireDeviceNotification(CM_NOTIFY_ACTION action);

// Drops every registration.
void resetDeviceNotifications();

} // namespace sim
