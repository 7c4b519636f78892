#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

// The popup on a real X display: two X screens, a notification area the tests start, and the
// foreground answered from the display's input focus. Without a D-Bus session Qt's tray icon
// embeds in that notification area. The tests read the tray log's lines, trace lines too.
int main(int argc, char** argv)
{
    Vonari::startVerboseTrayLog();
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    Vonari::WindowTestOptions options;
    options.screens = {QStringLiteral("1280x800x24"), QStringLiteral("1024x768x24")};
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}
