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

// Host files, for what the code asks of them: GENERIC_WRITE with CREATE_ALWAYS, which replaces
// a file of the same name, and GENERIC_READ with OPEN_EXISTING (ERROR_FILE_NOT_FOUND when there
// is none). Sharing is modelled as Windows keeps it among this process's handles: an open fails
// with ERROR_SHARING_VIOLATION when a handle open on the file does not share the access asked
// for, or holds an access the new share mode leaves out. OPEN_EXISTING on a "\\?\" path opens
// the interface of a device the driver host started (<sim/DriverHost.h>), a file object of its
// driver (ERROR_FILE_NOT_FOUND for any other). INVALID_HANDLE_VALUE on failure.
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

// Reads from the file's position up to the count asked; at the end of the file TRUE with 0
// bytes read. As for WriteFile, the count read is required and overlapped reads are not
// modelled.
BOOL WINAPI ReadFile(HANDLE file, LPVOID buffer, DWORD numberOfBytesToRead,
                     LPDWORD numberOfBytesRead, LPOVERLAPPED overlapped);

// Puts what was written on the disk; the handle needs GENERIC_WRITE.
BOOL WINAPI FlushFileBuffers(HANDLE file);

// ERROR_FILE_NOT_FOUND when there is no such file, ERROR_SHARING_VIOLATION while a handle open
// on it does not share deletion (FILE_SHARE_DELETE), ERROR_ACCESS_DENIED for a folder.
BOOL WINAPI DeleteFileW(LPCWSTR fileName);

// One folder, in a folder that exists (ERROR_PATH_NOT_FOUND otherwise); ERROR_ALREADY_EXISTS
// when the name is taken. The security attributes must be null.
BOOL WINAPI CreateDirectoryW(LPCWSTR pathName, LPSECURITY_ATTRIBUTES securityAttributes);
