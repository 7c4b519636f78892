#pragma once

// The machine's processes other than this one: opening, naming and ending them, and starting
// new ones (part of <processthreadsapi.h> and <winbase.h>). See <sim/Processes.h> for what the
// machine models.

#include "minwinbase.h"
#include "winnt.h"

typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

#define PROCESS_TERMINATE 0x0001
#define PROCESS_VM_OPERATION 0x0008
#define PROCESS_VM_READ 0x0010
#define PROCESS_VM_WRITE 0x0020
#define PROCESS_QUERY_INFORMATION 0x0400
#define PROCESS_QUERY_LIMITED_INFORMATION 0x1000

#define STILL_ACTIVE 259

// Null with ERROR_INVALID_PARAMETER for an id of no running process, and with
// ERROR_ACCESS_DENIED for PROCESS_TERMINATE on a host process this one may not signal.
// PROCESS_QUERY_INFORMATION grants PROCESS_QUERY_LIMITED_INFORMATION too. The handle is
// signalled once the process ended.
HANDLE WINAPI OpenProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId);
// Ends the process with the code at once (PROCESS_TERMINATE).
BOOL WINAPI TerminateProcess(HANDLE process, UINT exitCode);
// The code a process ended with, or STILL_ACTIVE while it runs
// (PROCESS_QUERY_LIMITED_INFORMATION).
BOOL WINAPI GetExitCodeProcess(HANDLE process, LPDWORD exitCode);
BOOL WINAPI ProcessIdToSessionId(DWORD processId, DWORD* sessionId);
// Flags 0 only (the Win32 form); *size in characters, in with the room and out without the null;
// too little room is ERROR_INSUFFICIENT_BUFFER.
BOOL WINAPI QueryFullProcessImageNameW(HANDLE process, DWORD flags, LPWSTR exeName, DWORD* size);

typedef struct _STARTUPINFOW
{
    DWORD cb;
    LPWSTR lpReserved;
    LPWSTR lpDesktop;
    LPWSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
} STARTUPINFOW, *LPSTARTUPINFOW;

typedef struct _PROCESS_INFORMATION
{
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
} PROCESS_INFORMATION, *LPPROCESS_INFORMATION;

static_assert(sizeof(STARTUPINFOW) == 104 && sizeof(PROCESS_INFORMATION) == 24);

// A started program is a simulated process of the image the command line names first (quoted
// or not; no application name, creation flags, environment or folder are modelled, and
// ERROR_INVALID_PARAMETER refuses them). It runs in the caller's session under the caller's
// user, or with a token the token's user; the token must be a primary one with
// TOKEN_ASSIGN_PRIMARY, TOKEN_DUPLICATE and TOKEN_QUERY. Both handles of the answer are the
// caller's to close.
BOOL WINAPI CreateProcessW(LPCWSTR applicationName, LPWSTR commandLine,
                           LPSECURITY_ATTRIBUTES processAttributes,
                           LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                           DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                           LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);
BOOL WINAPI CreateProcessWithTokenW(HANDLE token, DWORD logonFlags, LPCWSTR applicationName,
                                    LPWSTR commandLine, DWORD creationFlags, LPVOID environment,
                                    LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                    LPPROCESS_INFORMATION processInformation);
