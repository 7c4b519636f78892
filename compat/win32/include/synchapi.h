#pragma once

// Events, waits and slim reader/writer locks.
//
// Waits and Sleep run on the simulated machine's one clock (see <sim/Machine.h>): a time-out
// is simulated milliseconds, which the clock's factor shortens in real time. A wait sleeps
// until its object is signalled or its time-out passes; it never spins.
//
// A named event is shared with the other processes of this user that use the same namespace
// root. It exists while some process holds a handle to it, also after a holder is killed.
// "Global\" names and "Local\" ones are apart; a name without either is a "Local\" name.

#include "minwinbase.h"
#include "winnt.h"

typedef const WCHAR* LPCWSTR;

typedef RTL_SRWLOCK SRWLOCK, *PSRWLOCK;
#define SRWLOCK_INIT RTL_SRWLOCK_INIT

// A name that exists already opens that event, sets ERROR_ALREADY_EXISTS and ignores the
// reset and state arguments; a name held by another kind of object fails with
// ERROR_INVALID_HANDLE. Security attributes are not modelled: any process of the user may open
// the event.
HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES eventAttributes, BOOL manualReset,
                           BOOL initialState, LPCWSTR name);
// ERROR_FILE_NOT_FOUND when no process holds the name. The handle allows only the access asked
// for (EVENT_MODIFY_STATE to set and reset, SYNCHRONIZE to wait).
HANDLE WINAPI OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
BOOL WINAPI SetEvent(HANDLE event);
BOOL WINAPI ResetEvent(HANDLE event);

// WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error. A thread handle is
// signalled once the thread has ended; an auto-reset event is reset by the wait it ends.
DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// Waits for any of the handles: WAIT_OBJECT_0 plus the lowest index signalled. Waiting for all
// of them is not modelled and fails with ERROR_NOT_SUPPORTED.
DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                    DWORD milliseconds);
void WINAPI Sleep(DWORD milliseconds);

// A slim lock needs no destruction; a zeroed one (SRWLOCK_INIT) is unlocked.
void WINAPI InitializeSRWLock(PSRWLOCK lock);
void WINAPI AcquireSRWLockExclusive(PSRWLOCK lock);
void WINAPI ReleaseSRWLockExclusive(PSRWLOCK lock);
void WINAPI AcquireSRWLockShared(PSRWLOCK lock);
void WINAPI ReleaseSRWLockShared(PSRWLOCK lock);
BOOLEAN WINAPI TryAcquireSRWLockExclusive(PSRWLOCK lock);
BOOLEAN WINAPI TryAcquireSRWLockShared(PSRWLOCK lock);
