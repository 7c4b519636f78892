#pragma once

#include "winnt.h"

// Milliseconds of the simulated machine's clock (see <sim/Machine.h>), which starts at the
// host's time since boot.
ULONGLONG WINAPI GetTickCount64();

typedef WCHAR* LPWSTR;

typedef struct _SYSTEMTIME
{
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
} SYSTEMTIME, *LPSYSTEMTIME;

typedef struct _FILETIME
{
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME, *LPFILETIME;

// UTC, from the host's wall clock.
void WINAPI GetSystemTime(LPSYSTEMTIME systemTime);
// 100-nanosecond intervals since 1601-01-01; FALSE with ERROR_INVALID_PARAMETER for a date out
// of range (year 1601 to 30827, month, day of that month, hour, minute, second, millisecond).
BOOL WINAPI SystemTimeToFileTime(const SYSTEMTIME* systemTime, LPFILETIME fileTime);
// The Windows folder (<sim/KnownFolders.h>): its length without the null; with too little
// room, the size needed with the null, and nothing written.
UINT WINAPI GetWindowsDirectoryW(LPWSTR buffer, UINT size);
