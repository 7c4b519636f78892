/*
 * Decides whether the taskbar is dark and reports changes of the user's theme key. The decision is
 * read afresh at each call. The watch arms a one-shot registry notification on an event, which a
 * notifier turns into a callback; each firing arms the next, and the notifier's destruction frees
 * the key and the event.
 */
#include "common/TaskbarTheme.h"

#include "base/WideString.h"

#include <windows.h>

#include <winreg.h>

#include <QObject>
#include <QWinEventNotifier>

namespace Vonari {
namespace {

constexpr const WCHAR* kPersonalizeKey =
    W("Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize");
constexpr const WCHAR* kLightThemeValue = W("SystemUsesLightTheme");
constexpr int kDarkBelowLuma = 128;

int lumaOf(DWORD colour)
{
    // The weights add up to 1000, so the result stays within 0 to 255: pure red gives 299 * 255 /
    // 1000 = 76, which is below 128 and so dark.
    return (299 * GetRValue(colour) + 587 * GetGValue(colour) + 114 * GetBValue(colour)) / 1000;
}

// The next change of a value of the key sets the event.
void arm(HKEY key, HANDLE event)
{
    if (RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET | REG_NOTIFY_THREAD_AGNOSTIC,
                                event, TRUE)
        != ERROR_SUCCESS)
        // Systems before the thread-agnostic flag refuse it.
        RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE);
}

} // namespace

bool taskbarIsDark()
{
    HIGHCONTRASTW contrast{};
    contrast.cbSize = sizeof contrast;
    if (SystemParametersInfoW(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0)
        && (contrast.dwFlags & HCF_HIGHCONTRASTON) != 0)
        return lumaOf(GetSysColor(COLOR_WINDOW)) < kDarkBelowLuma;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_QUERY_VALUE, &key)
        != ERROR_SUCCESS)
        return true;
    DWORD light = 0;
    DWORD type = 0;
    DWORD size = sizeof light;
    const bool read = RegQueryValueExW(key, kLightThemeValue, nullptr, &type,
                                       reinterpret_cast<BYTE*>(&light), &size)
                      == ERROR_SUCCESS;
    RegCloseKey(key);
    // A value stored under another type counts as unreadable too.
    return !read || type != REG_DWORD || light == 0;
}

void watchTaskbarTheme(QObject* owner, std::function<void()> onChange)
{
    if (owner == nullptr)
        return;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kPersonalizeKey, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS)
        return;
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        RegCloseKey(key);
        return;
    }
    arm(key, event);
    // As a child of `owner` it is deleted along with it, which ends the callbacks and runs the
    // cleanup below.
    auto* notifier = new QWinEventNotifier(event, owner);
    QObject::connect(notifier, &QWinEventNotifier::activated, notifier,
                     [key, event, onChange = std::move(onChange)] {
                         // Re-armed before the callback, so that no change after it is lost.
                         ResetEvent(event);
                         // The reset comes first: done after arming, it could wipe out a change
                         // that had just set the event.
                         arm(key, event);
                         onChange();
                     });
    QObject::connect(notifier, &QObject::destroyed, [key, event] {
        // Closing the key can still set the event through the pending notification, so the event
        // is closed after it.
        RegCloseKey(key);
        CloseHandle(event);
    });
}

} // namespace Vonari
