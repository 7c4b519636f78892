#pragma once

#include "program/SessionEndWindow.h"

namespace Vonari {

// Turns Ctrl+C, Ctrl+Break, closing the console, logging off and shutting down into stop
// requests. The console runs the handler on a thread of its own, which posts the shutdown to the
// main thread, or forces the exit while a shutdown already runs, which the main thread, busy
// stopping, could not do. After a close the system ends the process once the handler returns,
// so there the handler holds on while the shutdown runs, within the grace the system gives.
// Log-off and shutdown come through the session's end window instead. The handler is removed on
// destruction.
class StopSignalRelay
{
public:
    // ignoreInterrupt: Ctrl+C is ignored instead, for a server the tray runs, which shares
    // the tray's console and its Ctrl+C.
    explicit StopSignalRelay(bool ignoreInterrupt);
    ~StopSignalRelay();

    StopSignalRelay(const StopSignalRelay&) = delete;
    StopSignalRelay& operator=(const StopSignalRelay&) = delete;

private:
    const bool ignoresInterrupt;
    SessionEndWindow sessionEnd;
};

} // namespace Vonari
