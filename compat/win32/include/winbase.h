#pragma once

// Values of the base API that its narrower headers leave to this one.

#include "globalmemory.h"
#include "localmemory.h"
#include "winexecutionstate.h"
#include "winnt.h"

#define INFINITE 0xFFFFFFFF
// A handle whose requests may be overlapped (<ioapiset.h>).
#define FILE_FLAG_OVERLAPPED 0x40000000

#define WAIT_OBJECT_0 ((STATUS_WAIT_0) + 0)
#define WAIT_FAILED ((DWORD)0xFFFFFFFF)
// A keyed mutex whose holder went away; the caller holds it now.
#define WAIT_ABANDONED ((DWORD)0x00000080L)

// Process priority classes.
#define NORMAL_PRIORITY_CLASS 0x00000020
#define ABOVE_NORMAL_PRIORITY_CLASS 0x00008000

#define CREATE_SUSPENDED 0x00000004

#define THREAD_PRIORITY_LOWEST THREAD_BASE_PRIORITY_MIN
#define THREAD_PRIORITY_BELOW_NORMAL (THREAD_PRIORITY_LOWEST + 1)
#define THREAD_PRIORITY_NORMAL 0
#define THREAD_PRIORITY_HIGHEST THREAD_BASE_PRIORITY_MAX
#define THREAD_PRIORITY_ABOVE_NORMAL (THREAD_PRIORITY_HIGHEST - 1)
#define THREAD_PRIORITY_ERROR_RETURN 0x7FFFFFFF
#define THREAD_PRIORITY_TIME_CRITICAL THREAD_BASE_PRIORITY_LOWRT
#define THREAD_PRIORITY_IDLE THREAD_BASE_PRIORITY_IDLE

// The event log. Each source is registered by name; the simulated log keeps every entry a
// test can read (<sim/EventLog.h>).
#define EVENTLOG_ERROR_TYPE 0x0001
#define EVENTLOG_INFORMATION_TYPE 0x0004

typedef PVOID PSID;

// Null with the last error set when the source cannot be registered.
HANDLE WINAPI RegisterEventSourceW(const WCHAR* uncServerName, const WCHAR* sourceName);
BOOL WINAPI DeregisterEventSource(HANDLE eventLog);
// Only the entry's type, category, id and strings are kept; raw data is not modelled.
BOOL WINAPI ReportEventW(HANDLE eventLog, WORD type, WORD category, DWORD eventId, PSID userSid,
                         WORD numStrings, DWORD dataSize, const WCHAR** strings, LPVOID rawData);
