#pragma once

// Console control handlers, as far as the server's stop requests use them, and attaching to a
// console (simulated, <sim/Console.h>).

#include "minwindef.h"

// The events a handler routine receives.
#define CTRL_C_EVENT 0
#define CTRL_BREAK_EVENT 1
#define CTRL_CLOSE_EVENT 2
#define CTRL_LOGOFF_EVENT 5
#define CTRL_SHUTDOWN_EVENT 6

// Runs on a thread of its own, not the one the event interrupted. TRUE ends the search;
// FALSE passes the event on to the routine registered before it.
typedef BOOL(WINAPI* PHANDLER_ROUTINE)(DWORD ctrlType);

// Adds the routine to the process's list, or removes it; a null routine with add TRUE makes
// the process ignore CTRL_C_EVENT, and with FALSE restores it.
BOOL WINAPI SetConsoleCtrlHandler(PHANDLER_ROUTINE handlerRoutine, BOOL add);

// The console of the process that started this one.
#define ATTACH_PARENT_PROCESS ((DWORD)-1)

// Only ATTACH_PARENT_PROCESS is modelled (another id fails with ERROR_INVALID_PARAMETER). Fails
// with ERROR_ACCESS_DENIED when the process has a console already, with ERROR_INVALID_HANDLE
// when the parent has none.
BOOL WINAPI AttachConsole(DWORD processId);
