/*
 * Registers the program to start at login through a value under the user's Run key, and keeps that
 * value in step with the stored settings. A choice made by the user is stored first and then
 * carried out in the registry, where a successful write also records the program path. The
 * start-up check compares the wish, the registry value and the recorded path, and writes again
 * when they disagree. The approval value is read but not written here.
 */
#include "common/LoginItem.h"

#include "base/Log.h"
#include "common/RegistrySettings.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>


namespace Vonari {

namespace {

const QString kRunKey = QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");
const QString kApprovalKey = QStringLiteral(
    "HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run");
// Names the value under both keys, so the two must share it. Under a changed name, an item
// registered earlier would no longer be found or removed.
const QString kValueName = QStringLiteral("Brevane Link");

QString runValue()
{
    return openRegistryKey(kRunKey)->value(kValueName).toString();
}

} // namespace

bool loginItemSupported()
{
    return true;
}

QString nativeAppPath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
}

QString loginCommand()
{
    // The quotes keep a path with blanks in one piece. Both arguments go in with a single call, so
    // a "%2" inside the path itself is not replaced.
    return QStringLiteral("\"%1\" %2").arg(nativeAppPath(), QStringLiteral("--login"));
}

qint32 loginItemStatus()
{
    if (runValue().isEmpty())
        return LoginItemNotRegistered;
    // An item without an approval value counts as enabled. A first byte of 2 has its lowest bit
    // clear and is enabled too; 3 has it set and means turned off.
    const QByteArray approval = openRegistryKey(kApprovalKey)->value(kValueName).toByteArray();
    // The lowest bit of the first byte set: the user turned the item off.
    if (!approval.isEmpty() && (approval[0] & 1) != 0)
        return LoginItemRequiresApproval;
    return LoginItemEnabled;
}

bool chooseLoginItem(bool on, TraySettings& settings)
{
    settings.recordLoginItemChoice();
    settings.writeFlag("launch/atLogin", &TrayChoices::launchAtLogin, on);
    return setLoginItem(on, settings);
}

bool setLoginItem(bool on, TraySettings& settings)
{
    const RegistryKey run = openRegistryKey(kRunKey);
    if (!on) {
        run->remove(kValueName);
        run->sync();
        recordRegisteredPath(QString(), settings);
        return true;
    }
    run->setValue(kValueName, loginCommand());
    // Writes may be held back until the sync, so the status is only meaningful after it.
    run->sync();
    if (run->status() != QSettings::NoError) {
        logError("[login] could not write the Run key");
        return false;
    }
    // Recorded only after a successful write, so after a failure the old path stays and the next
    // start-up check can try again.
    recordRegisteredPath(nativeAppPath(), settings);
    return true;
}

void recordRegisteredPath(const QString& path, TraySettings& settings)
{
    settings.write("launch/registeredPath", &TrayChoices::launchRegisteredPath, path);
}

void refreshLoginItem(TraySettings& settings)
{
    if (!settings.choices().launchAtLogin)
        return;
    const QString path = nativeAppPath();
    const qint32 status = loginItemStatus();
    if (status == LoginItemRequiresApproval)
        return;
    // All three must agree to leave the item alone. After the program has moved, the Run value
    // still holds the old path, differs from the command built now, and is written again.
    if (status == LoginItemEnabled && runValue() == loginCommand()
        && settings.choices().launchRegisteredPath == path)
        return;
    logOutput("[login] re-registering login item for %s", path.toUtf8().constData());
    setLoginItem(true, settings);
}

void openStartupAppsSettings()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("ms-settings:startupapps")));
}

} // namespace Vonari
