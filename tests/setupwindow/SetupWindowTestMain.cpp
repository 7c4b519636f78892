#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

// The setup window over a real controller on an X display of its own (1280x800), with the tray
// log's lines, where the window writes its reports.
int main(int argc, char** argv)
{
    Vonari::startVerboseTrayLog();
    Vonari::WindowTestOptions options;
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}
