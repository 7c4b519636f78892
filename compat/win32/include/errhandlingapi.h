#pragma once

// The process's last word on exceptions nobody handles.
//
// Here the processor's faults arrive as the signals SIGSEGV, SIGBUS, SIGFPE and SIGILL. Their
// handler only copies the fault into an exception record and a context; the filter then runs on
// the faulting thread as ordinary code, on a stack of its own, not inside the handler. Whatever
// the filter answers, the process then ends by the signal, as Windows ends it with the
// exception's code. abort() is no exception on Windows and passes no filter here either.
// One thread reports at a time: a thread that faults while another reports waits for the end;
// a fault inside the filter ends the process at once.

#include "excpt.h"
#include "minwinbase.h"
#include "winnt.h"

typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* exceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;

// Returns the filter installed before; a null filter leaves the faults to the system again.
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER topLevelExceptionFilter);

// The calling thread's last error: each call that fails sets it as its documentation says, and
// a call that succeeds leaves it as it was unless its documentation says otherwise.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD errorCode);
