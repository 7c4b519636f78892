#include "program/StopSignalRelay.h"

#include "program/Shutdown.h"

#include <windows.h>

#include <algorithm>
#include <iterator>

namespace Vonari {

namespace {

struct ConsoleStop
{
    DWORD ctrlType;
    // The system ends the process as soon as the handler returns.
    bool endsProcess;
};

// Ctrl+Break is also what another process sends to ask this one to stop. Log-off and shutdown
// never reach the handler of a process that has loaded user32.dll.
constexpr ConsoleStop kConsoleStops[] = {
    {CTRL_C_EVENT, false},
    {CTRL_BREAK_EVENT, false},
    {CTRL_CLOSE_EVENT, true},
};

BOOL WINAPI onConsoleControl(DWORD ctrlType)
{
    const auto stop = std::find_if(std::begin(kConsoleStops), std::end(kConsoleStops),
                                   [&](const ConsoleStop& s) { return s.ctrlType == ctrlType; });
    if (stop == std::end(kConsoleStops))
        return FALSE;
    postShutdownRequest(FurtherRequest::forcesExit);
    // Without the wait, the USB interface and the sessions would be left to the system's end.
    if (stop->endsProcess)
        awaitShutdown();
    return TRUE;
}

} // namespace

StopSignalRelay::StopSignalRelay(bool ignoreInterrupt)
    : ignoresInterrupt(ignoreInterrupt)
{
    if (ignoresInterrupt)
        SetConsoleCtrlHandler(nullptr, TRUE);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignalRelay::~StopSignalRelay()
{
    SetConsoleCtrlHandler(onConsoleControl, FALSE);
    if (ignoresInterrupt)
        SetConsoleCtrlHandler(nullptr, FALSE);
}

} // namespace Vonari
