#pragma once

// Files over POSIX: the real thing, for what the code asks of them.

#include "minwinbase.h"
#include "winnt.h"

typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;

#define CREATE_ALWAYS 2

// The folder for temporary files, ending in a separator: the first of TMP, TEMP and TMPDIR
// that is set, else /tmp/. Answers its length without the null, or, when the buffer is too
// small for it, the length the buffer needs with the null.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// Only what writing a new file takes: GENERIC_WRITE, no sharing and CREATE_ALWAYS, which
// replaces a file of the same name. INVALID_HANDLE_VALUE on failure.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);
