#include "support/TrayTestLog.h"
#include "support/WindowTests.h"

// The tray menu window on a real X display, over a controller of the test's own.
int main(int argc, char** argv)
{
    Vonari::startVerboseTrayLog();
    return Vonari::runWindowTests(argc, argv);
}
