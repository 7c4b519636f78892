#pragma once

#include "common/TraySettings.h"

#include <QString>

namespace Vonari {

// The login item: a value under the user's Run key that starts the program with "--login", and
// the system's startup-apps approval of it, which only the system writes.
enum LoginItemStatus : qint32 {
    LoginItemUnsupported = 0,
    LoginItemNotRegistered = 1,
    LoginItemEnabled = 2,
    LoginItemRequiresApproval = 3, // turned off by the user in the startup-apps page
    LoginItemFailed = 4,
};

bool loginItemSupported();
// The program's executable with native separators.
QString nativeAppPath();
// The quoted path, one blank, "--login".
QString loginCommand();
// LoginItemNotRegistered, LoginItemEnabled or LoginItemRequiresApproval.
qint32 loginItemStatus();
// Writes or removes the Run value; false only when the Run key could not be written. Never
// touches the approval, so an item the user turned off stays off.
bool setLoginItem(bool on, TraySettings& settings = TraySettings::instance());
// The user's choice: remembered as made, stored, and carried out by setLoginItem, whose answer
// it returns.
bool chooseLoginItem(bool on, TraySettings& settings = TraySettings::instance());
// Caches the path, and stores it unless storing is off for the run.
void recordRegisteredPath(const QString& path, TraySettings& settings = TraySettings::instance());
// The start-up's check: re-registers an item the user wants that is missing or names another
// program path, unless the user turned it off.
void refreshLoginItem(TraySettings& settings = TraySettings::instance());
// The system's startup-apps settings page.
void openStartupAppsSettings();

} // namespace Vonari
