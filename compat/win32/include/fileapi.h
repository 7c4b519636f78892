#pragma once

// Files over POSIX: the real thing, for what the code asks of them. A path takes "\" as a
// separator as well as "/".

#include "minwinbase.h"
#include "winnt.h"

typedef const WCHAR* LPCWSTR;
typedef WCHAR* LPWSTR;
typedef const void* LPCVOID;
typedef struct _OVERLAPPED* LPOVERLAPPED;

#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)

#define FILE_TYPE_UNKNOWN 0x0000
#define FILE_TYPE_DISK 0x0001
#define FILE_TYPE_CHAR 0x0002
#define FILE_TYPE_PIPE 0x0003

// The folder for temporary files, ending in a separator: the first of TMP, TEMP and TMPDIR
// that is set, else /tmp/. Answers its length without the null, or, when the buffer is too
// small for it, the length the buffer needs with the null.
DWORD WINAPI GetTempPathW(DWORD bufferLength, LPWSTR buffer);

// Only what writing a new file takes: GENERIC_WRITE, no sharing and CREATE_ALWAYS, which
// replaces a file of the same name; and OPEN_EXISTING on the interface path of a device the
// driver host started (<sim/DriverHost.h>), which opens a file object of its driver
// (ERROR_FILE_NOT_FOUND for any other path). INVALID_HANDLE_VALUE on failure.
HANDLE WINAPI CreateFileW(LPCWSTR fileName, DWORD desiredAccess, DWORD shareMode,
                          LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                          DWORD flagsAndAttributes, HANDLE templateFile);

// Writes at the file's position, the whole buffer unless the host refuses (ERROR_DISK_FULL when
// the disk is full). Overlapped writes are not modelled: the count of bytes written is required
// and the overlapped record must be null, else ERROR_INVALID_PARAMETER.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID buffer, DWORD numberOfBytesToWrite,
                      LPDWORD numberOfBytesWritten, LPOVERLAPPED overlapped);

// The file's or folder's attributes: FILE_ATTRIBUTE_DIRECTORY for a folder, else
// FILE_ATTRIBUTE_NORMAL. INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD WINAPI GetFileAttributesW(LPCWSTR fileName);

// Known for the standard handles (<processenv.h>) only, from what their descriptor is now: a
// terminal or other character device FILE_TYPE_CHAR, a pipe or socket FILE_TYPE_PIPE, a regular
// file FILE_TYPE_DISK. A closed descriptor or any other handle: FILE_TYPE_UNKNOWN with
// ERROR_INVALID_HANDLE.
DWORD WINAPI GetFileType(HANDLE file);
