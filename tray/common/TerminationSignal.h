#pragma once

namespace Vonari {

// SIGINT and SIGTERM only raise a flag; the tray's GUI thread polls it and quits in its own time.

// The handler: stores 1 into the flag and does nothing else.
void onTerminationSignal(int signal);
// Installs the handler for SIGINT and SIGTERM.
void installTerminationHandler();
// Whether a signal came since the last call; clears the flag.
bool takeTerminationRequest();

} // namespace Vonari
