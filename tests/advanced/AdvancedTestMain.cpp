#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

// The Advanced window on a real X display, built by the controller as the program builds it,
// with the widgets' application the controller's services expect and the tray log's lines.
int main(int argc, char** argv)
{
    Vonari::startVerboseTrayLog();
    Vonari::WindowTestOptions options;
    options.widgets = true;
    return Vonari::runWindowTests(argc, argv, options);
}
