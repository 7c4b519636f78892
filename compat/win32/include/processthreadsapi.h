#pragma once

#include "minwinbase.h"
#include "winnt.h"

// A pseudo handle meaning "this process"; it needs no closing.
HANDLE WINAPI GetCurrentProcess();
DWORD WINAPI GetCurrentProcessId();
BOOL WINAPI SetPriorityClass(HANDLE process, DWORD priorityClass);

// A pseudo handle meaning "this thread"; it needs no closing.
HANDLE WINAPI GetCurrentThread();
DWORD WINAPI GetCurrentThreadId();
// Gives the rest of the time slice to another ready thread; FALSE when there was none to run
// (the host does not say, so always TRUE here).
BOOL WINAPI SwitchToThread();

// The thread starts at once (CREATE_SUSPENDED is not modelled and fails with
// ERROR_INVALID_PARAMETER). Its handle is signalled when the routine returns; closing the
// handle does not stop the thread.
HANDLE WINAPI CreateThread(LPSECURITY_ATTRIBUTES threadAttributes, SIZE_T stackSize,
                           LPTHREAD_START_ROUTINE startAddress, LPVOID parameter,
                           DWORD creationFlags, LPDWORD threadId);
// One of the THREAD_PRIORITY_ values; the host is asked for the nearest nice value, and a
// raise it refuses to a process without the privilege still counts, as Windows grants it.
BOOL WINAPI SetThreadPriority(HANDLE thread, int priority);
// THREAD_PRIORITY_ERROR_RETURN on failure.
int WINAPI GetThreadPriority(HANDLE thread);
