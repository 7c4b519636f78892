#include "common/TrayLog.h"
#include "support/WindowTests.h"

#include <sim/Debugger.h>

// The design system's tests draw in real windows and read the tray log's lines back from the
// debugger's side of the log.
int main(int argc, char** argv)
{
    sim::setDebuggerPresent(true);
    // Verbose for the frame's trace lines, with Qt's own categories left as they are by default.
    if (!qEnvironmentVariableIsSet("QT_LOGGING_RULES"))
        qputenv("QT_LOGGING_RULES", "qt.*.debug=false");
    char program[] = "skin_tests";
    char noFile[] = "--no-log-file";
    char verbose[] = "--verbose";
    char* logArguments[] = {program, noFile, verbose, nullptr};
    Vonari::TrayLog::init(3, logArguments);
    return Vonari::runWindowTests(argc, argv);
}
