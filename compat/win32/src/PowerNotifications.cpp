// Power-setting registrations and the power broadcasts tests send (<sim/PowerNotifications.h>).

#include "Failures.h"
#include "WindowBroadcasts.h"

#include <errhandlingapi.h>
#include <sim/Lid.h>
#include <sim/PowerNotifications.h>
#include <winerror.h>
#include <winuser.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace compat {
namespace {

// Keeps the windows registered for power settings and sends them lid and power messages as
// WM_POWERBROADCAST. One shared, mutex-guarded PowerRegistrations holds the table, the number of
// value bytes to deliver and the records of first notices. Registering for the lid setting builds
// a record from the current lid state, and notifyLidSwitch builds one from the state a test
// passes. Both work out recipients and record under the lock but send after releasing it, so a
// window procedure that registers or unregisters in response can take the lock itself.
constexpr DWORD kWholeValue = ~DWORD(0);
constexpr size_t kValueAt = offsetof(POWERBROADCAST_SETTING, Data);

// A lid switch notification, with room for the whole value behind its header whatever
// DataLength says.
struct LidRecord
{
    // Zeroed, so bytes beyond a shortened value read as zero. The alignment lets a window read the
    // buffer as a POWERBROADCAST_SETTING.
    alignas(POWERBROADCAST_SETTING) std::byte bytes[kValueAt + sizeof(DWORD)]{};

    // The result points into this record, so the record must stay in place for as long as a window
    // may read it.
    LPARAM lParam() { return reinterpret_cast<LPARAM>(bytes); }
};

struct PowerRegistrations
{
    std::mutex lock;
    // Keyed by the handle's value, which counts up and is never reused.
    std::map<uintptr_t, sim::PowerSettingRegistration> byHandle;
    // Raised by 4 before use, so the first handle is 0x7004 and none is null.
    uintptr_t last = 0x7000;
    // An upper limit on the value's size. kWholeValue exceeds the four bytes of a DWORD, so
    // lidRecord's min gives 4; a limit of 1 gives a DataLength of 1 and one copied byte.
    DWORD valueBytes = kWholeValue;
    // The first notifications, kept until reset since their windows read them later.
    std::deque<LidRecord> firstNotices;
};

PowerRegistrations& registrations()
{
    static PowerRegistrations instance;
    return instance;
}

// Under the registrations' lock.
LidRecord lidRecord(const PowerRegistrations& r, DWORD state)
{
    const DWORD valueBytes = std::min<DWORD>(r.valueBytes, sizeof state);
    LidRecord record;
    const GUID setting = GUID_LIDSWITCH_STATE_CHANGE;
    std::memcpy(record.bytes + offsetof(POWERBROADCAST_SETTING, PowerSetting), &setting,
                sizeof setting);
    std::memcpy(record.bytes + offsetof(POWERBROADCAST_SETTING, DataLength), &valueBytes,
                sizeof valueBytes);
    std::memcpy(record.bytes + kValueAt, &state, valueBytes);
    return record;
}

DWORD lidState()
{
    return sim::lidShut() ? 0 : 1;
}

} // namespace
} // namespace compat

HPOWERNOTIFY WINAPI RegisterPowerSettingNotification(HANDLE recipient, const GUID* powerSetting,
                                                     DWORD flags)
{
    using namespace compat;
    if (failsByInjection("RegisterPowerSettingNotification"))
        return nullptr;
    // Only window recipients are supported; a service handle is refused here.
    if (flags != DEVICE_NOTIFY_WINDOW_HANDLE) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    const HWND window = static_cast<HWND>(recipient);
    if (powerSetting == nullptr || !IsWindow(window)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    PowerRegistrations& r = registrations();
    uintptr_t handle = 0;
    // Stays usable after the lock is released, because adding to the end of a deque does not move
    // its existing elements.
    LidRecord* first = nullptr;
    {
        std::lock_guard guard(r.lock);
        r.last += 4;
        handle = r.last;
        // Registering the same window and setting twice makes two entries, and so two messages per
        // lid change.
        r.byHandle.emplace(handle, sim::PowerSettingRegistration{window, *powerSetting});
        if (*powerSetting == GUID_LIDSWITCH_STATE_CHANGE)
            first = &r.firstNotices.emplace_back(lidRecord(r, lidState()));
    }
    // Windows tells the window the lid's state as it stands right after registering it.
    if (first != nullptr)
        sendWithoutWaiting(window, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, first->lParam());
    return reinterpret_cast<HPOWERNOTIFY>(handle);
}

BOOL WINAPI UnregisterPowerSettingNotification(HPOWERNOTIFY handle)
{
    using namespace compat;
    PowerRegistrations& r = registrations();
    std::lock_guard guard(r.lock);
    // Erasing nothing means the handle was null, unknown or already unregistered.
    if (r.byHandle.erase(reinterpret_cast<uintptr_t>(handle)) == 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

namespace sim {

std::vector<PowerSettingRegistration> powerSettingRegistrations()
{
    compat::PowerRegistrations& r = compat::registrations();
    std::lock_guard guard(r.lock);
    std::vector<PowerSettingRegistration> all;
    for (const auto& [handle, registration] : r.byHandle)
        all.push_back(registration);
    return all;
}

std::vector<LRESULT> notifyLidSwitch(DWORD state)
{
    std::vector<HWND> recipients;
    compat::LidRecord record;
    {
        compat::PowerRegistrations& r = compat::registrations();
        std::lock_guard guard(r.lock);
        for (const auto& [handle, registration] : r.byHandle)
            if (registration.setting == GUID_LIDSWITCH_STATE_CHANGE)
                recipients.push_back(registration.recipient);
        record = compat::lidRecord(r, state);
    }
    // Answers follow the order of the handles, which is the order of registration.
    std::vector<LRESULT> answers;
    for (const HWND recipient : recipients)
        answers.push_back(compat::sendToWindow(recipient, WM_POWERBROADCAST,
                                               PBT_POWERSETTINGCHANGE, record.lParam()));
    return answers;
}

std::vector<LRESULT> broadcastPowerEvent(WPARAM event)
{
    // Goes to top-level windows whether or not they registered for a setting, with no record
    // behind lParam.
    return compat::sendToTopLevelWindows(WM_POWERBROADCAST, event, 0);
}

void shortenPowerSettingData(DWORD bytes)
{
    compat::PowerRegistrations& r = compat::registrations();
    std::lock_guard guard(r.lock);
    r.valueBytes = bytes;
}

void resetPowerNotifications()
{
    compat::PowerRegistrations& r = compat::registrations();
    std::lock_guard guard(r.lock);
    // The handle counter is left alone, so a handle from before the reset cannot match a later
    // registration.
    r.byHandle.clear();
    r.valueBytes = compat::kWholeValue;
    r.firstNotices.clear();
}

} // namespace sim
