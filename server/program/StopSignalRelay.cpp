#include "program/StopSignalRelay.h"

#include "program/Shutdown.h"

#include <windows.h>

namespace Vonari {

namespace {

// Ctrl+Break is also what another process sends to ask this one to stop. Other events are left
// to the routines before this one and to the default, which ends the process.
BOOL WINAPI onConsoleControl(DWORD ctrlType)
{
    if (ctrlType != CTRL_C_EVENT && ctrlType != CTRL_BREAK_EVENT)
        return FALSE;
    postShutdownRequest();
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
