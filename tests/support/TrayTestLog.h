#pragma once

#include "common/TrayLog.h"

#include <sim/Debugger.h>

namespace Vonari {

// For a test binary's main: the tray log in verbose mode, without a file, its lines read back
// from the debugger's side of the log (LogLines).
inline void startVerboseTrayLog()
{
    sim::setDebuggerPresent(true);
    char program[] = "tests";
    char noFile[] = "--no-log-file";
    char verbose[] = "--verbose";
    char* arguments[] = {program, noFile, verbose, nullptr};
    TrayLog::init(3, arguments);
}

} // namespace Vonari
