#include "app/TrayLog.h"
#include "support/WindowTests.h"

#include <sim/Debugger.h>

// The design system's tests draw in real windows and read the tray log's lines back from the
// debugger's side of the log.
int main(int argc, char** argv)
{
    sim::setDebuggerPresent(true);
    char program[] = "skin_tests";
    char noFile[] = "--no-log-file";
    char* logArguments[] = {program, noFile, nullptr};
    Vonari::TrayLog::init(2, logArguments);
    return Vonari::runWindowTests(argc, argv);
}
