#pragma once

// The power broadcasts windows receive (<winpowernotify.h>), sent when a test says so: they do
// not follow the lid or sleep of the machine by themselves, except the first lid switch
// notification, which Windows sends right after a window registers for it, with the lid's state
// as it stands (<sim/Lid.h>); its window takes it when it next looks at its queue. Each call sends the message to its
// windows one after the other, waiting for each window's thread to answer (a window of another
// thread answers when that thread next looks at its queue), and returns the answers, oldest
// window first.

#include <guiddef.h>
#include <winuser.h>

#include <vector>

namespace sim {

struct PowerSettingRegistration
{
    HWND recipient;
    GUID setting;
};
// The registrations in force, oldest first.
std::vector<PowerSettingRegistration> powerSettingRegistrations();

// WM_POWERBROADCAST with PBT_POWERSETTINGCHANGE and the lid switch's state (0 shut, 1 open) to
// every window registered for GUID_LIDSWITCH_STATE_CHANGE.
std::vector<LRESULT> notifyLidSwitch(DWORD state);
// WM_POWERBROADCAST with the event (PBT_APMRESUMESUSPEND, PBT_APMRESUMEAUTOMATIC, ...) and
// lParam 0 to every top-level window (<sim/Windows.h>).
std::vector<LRESULT> broadcastPowerEvent(WPARAM event);

// From now on until reset, a power-setting notification carries only the first `bytes` of its
// value, and its DataLength says so.
void shortenPowerSettingData(DWORD bytes);

// Drops every registration and sends whole values again.
void resetPowerNotifications();

} // namespace sim
