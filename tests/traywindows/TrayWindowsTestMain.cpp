#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

// The controller's window services on a real X display, with the widgets' application the
// toast and the save dialog need, and the tray log's lines: two X screens, the primary
// 1280x800 and the second 1024x768.
int main(int argc, char** argv)
{
    Vonari::startVerboseTrayLog();
    Vonari::WindowTestOptions options;
    options.screens = {QStringLiteral("1280x800x24"), QStringLiteral("1024x768x24")};
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}
