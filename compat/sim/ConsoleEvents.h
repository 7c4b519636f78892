#pragma once

// Console control events as the system sends them. SIGINT, SIGTERM and SIGHUP raise
// CTRL_C_EVENT, CTRL_BREAK_EVENT and CTRL_CLOSE_EVENT; log-off and shutdown have no signal on
// this host, and a test ends the session here.

#include <minwindef.h>

namespace sim {

// Sends the process the event, to be handled as a signal's event is: the routines run on a
// thread of their own, and after CTRL_CLOSE_EVENT the process ends once they return or 5
// seconds of the simulated clock have passed. With no routine to take it, the event ends the
// process. Any other value, CTRL_LOGOFF_EVENT and CTRL_SHUTDOWN_EVENT included, throws
// std::invalid_argument.
void raiseConsoleEvent(DWORD ctrlType);

enum class SessionEnd
{
    logOff,
    shutdown,
};

// The user's session ends, as the process learns on a thread of its own: WM_QUERYENDSESSION
// and then WM_ENDSESSION with wParam TRUE, both with lParam ENDSESSION_LOGOFF for a log-off and 0
// for a shutdown, are sent to every top-level window (<sim/Windows.h>) in turn, whatever they
// answer; then CTRL_LOGOFF_EVENT or CTRL_SHUTDOWN_EVENT reaches the console's routines, only
// when user32.dll is not loaded (<sim/Modules.h>). The process ends once the windows and the
// routines have returned, or 5 seconds of the simulated clock after the end began.
void endSession(SessionEnd end);

} // namespace sim
