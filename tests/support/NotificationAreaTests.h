#pragma once

#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

namespace Vonari {

// For the main of a test binary whose tests put an icon in a notification area: two X screens,
// a widgets application for the icon, and the tray log's lines, trace lines too. Without a
// D-Bus session Qt's tray icon embeds in the notification area a test starts.
inline int runNotificationAreaTests(int argc, char** argv)
{
    startVerboseTrayLog();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    WindowTestOptions options;
    options.screens = {QStringLiteral("1280x800x24"), QStringLiteral("1024x768x24")};
    options.widgets = true;
    return runWindowTests(argc, argv, options);
}

} // namespace Vonari
